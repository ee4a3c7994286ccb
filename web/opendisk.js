// Disks opened on the page: a disk image chosen or dropped (raw, Disk Copy
// 4.2, a partition of an Apple partition map, or either of the first two in
// MacBinary; HFS or MFS) is read by mac-disk, which says what it holds as
// data (mac-disk --list --json) and copies its MacPaint documents out
// (mac-disk --extract --data --json). Nothing here reads a disk's bytes.
//   openDisk(bytes, fileName)
//       resolves to {label, format, form, free, files}, each file {path,
//       type, creator, dataBytes, resourceBytes}, with document (its data
//       fork) and fileName (the name that mac-disk wrote it under, which
//       the page's downloads take) for each MacPaint document, type PNTG;
//       rejects with mac-disk's refusal where it does not take the bytes as
//       a disk.
//   openFile(bytes, fileName)
//       what a file chosen on the page is, in the order the page asks:
//       {opened} for a MacPaint document or a MacBinary file holding one,
//       as openDocument() finds it; {disk} for a disk that mac-disk opens;
//       {refused} for a disk that it refuses, with the page's words for why;
//       {} for any other file, which goes to the converter.
//   refusedWords(fileName, refusal)
//       the page's words for a disk that mac-disk refuses, from the
//       refusal's fields.
import { openDocument } from './documents.js';
import { extract, listDisk } from './macfiles.js';
import { startsAsPicture } from './picture.js';

// A MacPaint document's file type.
export const DOCUMENT_TYPE = 'PNTG';

// What each file of a disk is, from its listing: a MacPaint document is a
// file of type PNTG.
export const isDocument = (file) => file.type === DOCUMENT_TYPE;

// The endings of disk images' names, alone or before a MacBinary file's .bin.
const DISK_NAME = /\.(dsk|image|img|hfs|po)(\.bin)?$/i;

export async function openDisk(bytes, fileName) {
  return withDocuments(bytes, await listDisk(bytes, fileName), fileName);
}

// A disk's listing as openDisk() gives it, its documents copied out.
async function withDocuments(bytes, { label, format, form, free, files }, fileName) {
  const listed = files.map(({ path, type, creator, dataBytes, resourceBytes }) => ({ path, type, creator, dataBytes, resourceBytes }));
  const paths = listed.filter(isDocument).map(({ path }) => path);
  if (paths.length > 0) {
    // Every document in one run, each the data fork that mac-disk wrote.
    const copied = new Map((await extract(bytes, paths, { data: true, fileName })).map((file) => [file.path, file]));
    for (const file of listed) {
      if (isDocument(file)) Object.assign(file, { document: copied.get(file.path).bytes, fileName: copied.get(file.path).file });
    }
  }
  return { label, format, form, free, files: listed };
}

// Where a refusal of a disk arises, in the page's words, by the refusal's
// structure.
const PARTS = {
  image: 'its size',
  mdb: "its volume's header",
  volume_bitmap: 'its map of the blocks in use',
  extents_file: 'its extents file',
  extents_tree: "its extents file's tree",
  catalog_file: 'its catalog file',
  catalog_tree: "its catalog's tree",
  catalog_node: 'a node of its catalog',
  catalog_record: 'a record of its catalog',
  thread: 'a thread record of its catalog',
  folder: 'a folder on it',
  data_fork: "a file's data fork",
  resource_fork: "a file's resource fork",
  allocation_block: 'its allocation blocks',
  disk_copy: 'its Disk Copy 4.2 header',
  macbinary: 'its MacBinary header',
  partition_map: 'its partition map',
  mfs_volume: "its MFS volume's information",
  mfs_block_map: "its MFS volume's block map",
  mfs_directory: "its MFS volume's directory",
};

export function refusedWords(fileName, refusal) {
  const part = PARTS[refusal.structure];
  const why = {
    damaged: part ? `mac-disk finds ${part} damaged` : 'mac-disk finds it damaged',
    unsupported: part ? `it uses what mac-disk does not read, in ${part}` : 'it uses what mac-disk does not read',
    not_a_volume: 'mac-disk finds no disk in it',
  }[refusal.fault] ?? 'mac-disk cannot read it';
  return `${fileName} does not open as a disk: ${why}. The page is as it was.`;
}

// The refusal of a run that failed, as data.
const refusalOf = (error) => error.refusal ?? { fault: 'stopped', message: error.message };

// Whether mac-disk's refusal of a file as a disk says that it is a disk all
// the same: a volume it finds damaged or cannot read. A MacBinary file that
// is cut short or damaged in its header may hold a document as well as a
// disk, and goes on as any other file.
const refusedAsDisk = (refusal) => ['damaged', 'unsupported'].includes(refusal.fault) && refusal.structure !== 'macbinary';

export async function openFile(bytes, fileName) {
  const opened = await openDocument(bytes, fileName);
  if (opened) return { opened };
  if (startsAsPicture(bytes)) return {};
  const refused = (refusal) => ({ refused: { file: fileName, words: refusedWords(fileName, refusal), message: refusal.message } });
  let listing;
  try {
    listing = await listDisk(bytes, fileName);
  } catch (error) {
    const refusal = refusalOf(error);
    // A file named as a disk is one that the page cannot open, whatever
    // mac-disk finds in it.
    return refusedAsDisk(refusal) || DISK_NAME.test(fileName) ? refused(refusal) : {};
  }
  try {
    return { disk: { file: fileName, bytes, ...(await withDocuments(bytes, listing, fileName)) } };
  } catch (error) {
    return refused(refusalOf(error));
  }
}
