// Names: a file's stem, a name on the Mac made from any text, and a file
// name for a disk made from its label. mac-disk still checks every name it
// is given; these only make names that it takes from what a person chose.

// The last part of a file name without its extension.
export function stem(name) {
  const last = String(name ?? '').split(/[/\\]/).pop();
  const dot = last.lastIndexOf('.');
  return dot > 0 ? last.slice(0, dot) : last;
}

// Mac Roman: ASCII below 0x80; the upper half as the browser's own decoder of
// the encoding gives it.
let macRoman = null;
function macRomanCharacters() {
  if (macRoman === null) {
    macRoman = new Set(new TextDecoder('macintosh').decode(Uint8Array.from({ length: 128 }, (_, i) => 128 + i)));
  }
  return macRoman;
}

// A name that mac-disk takes, made from any text (a file's name, say), for a
// picture on a disk or in a MacBinary file. The text is composed (NFC)
// first, so that a letter and an accent written apart become the one Mac
// Roman letter. A colon, which separates a Mac's names, becomes '-', so that
// "12:30" stays readable; a tab or a line break becomes a space; any other
// control character, and every character that Mac Roman lacks (an emoji, a
// CJK character, an accent that composes with nothing), is dropped, and the
// two spaces that a drop would leave side by side are one. Spaces and
// periods at the start go, since a classic Mac takes a name that starts
// with a period for a driver's. The name is then cut to 31 characters,
// which are 31 bytes of Mac Roman, and the spaces at its end go; where
// nothing is left, it is 'Picture'. mac-disk still checks the names it is
// given.
export function macName(text) {
  const characters = [];
  let dropped = false;
  for (const character of String(text ?? '').normalize('NFC')) {
    const code = character.codePointAt(0);
    let kept = character;
    if (character === ':') kept = '-';
    else if (character === '\t' || character === '\n' || character === '\r') kept = ' ';
    else if (code < 0x20 || code === 0x7f || (code >= 0x80 && !macRomanCharacters().has(character))) kept = null;
    if (kept === null) {
      dropped = true;
      continue;
    }
    if (dropped && isSpace(kept) && isSpace(characters.at(-1))) continue;
    dropped = false;
    characters.push(kept);
  }
  const start = characters.findIndex((character) => !isSpace(character) && character !== '.');
  const cut = start < 0 ? [] : characters.slice(start, start + 31);
  while (cut.length > 0 && isSpace(cut.at(-1))) cut.pop();
  return cut.length > 0 ? cut.join('') : 'Picture';
}

// A space or Mac Roman's no-break space.
function isSpace(character) {
  return character === ' ' || character === '\u00a0';
}

// A file name made of the disk's label: what a file system would refuse
// becomes '_'.
export function diskFileName(label) {
  const safe = label.replace(/[\u0000-\u001f\u007f/\\:*?"<>|]/g, '_').replace(/^[.\s]+|\s+$/g, '');
  return `${safe || 'disk'}.dsk`;
}
