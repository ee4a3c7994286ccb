"""How close each dither comes to the picture it was made from; bench/quality.sh
runs it as
    python3 bench/quality.py PBM2PNTG WORK [--short]

Every picture is made an 8-bit greymap fitted to the page (a Lanczos resize
to the size that --fit=enlarge gives), and every method and tool dithers that
same greymap: pbm2pntg's methods (and atkinson after --contrast=-20) as the
command line does, and the other tools' output goes through pbm2pntg as a
bitmap, so that each ends as a document on the white page. Each page and the
greymap on white are blurred by a Gaussian of sigma 1 and 2 pixels, the eye
that sees a dither's grain as grey from a little way off, and compared over
the picture's area:
    PSNR s1, s2   the peak signal-to-noise ratio after each blur, in dB;
    SSIM          the structural similarity after the sigma 1 blur;
    worst band    of the 16 bands of grey levels (0-15, 16-31, ...) of the
                  blurred greymap, each over at least 1/200 of the picture,
                  the mean error of the blurred page in the band that is
                  furthest off, in levels of 255 (the averages take it
                  without its sign);
    bytes         the document's size;
    solid         on the chart of flat patches, the levels from 1 to 32 that
                  come out solid black and from 223 to 254 solid white.
The photos are scikit-image's sample data (Debian's python3-skimage); the
charts, a ramp, a zone plate and the patches, are made here. The search was
tuned on the charts and on the photo camera alone; the averages are of the
other photos. --short takes the charts and three photos.
"""
import os
import subprocess
import sys

import numpy as np
from PIL import Image
from scipy.ndimage import gaussian_filter
from skimage import data_dir
from skimage.metrics import structural_similarity

PAGE_COLUMNS, PAGE_ROWS, HEADER_BYTES = 576, 720, 512

# scikit-image's photos, by file; camera is the one the search was tuned on.
TUNED = {'camera'}
PHOTOS = ['camera', 'astronaut', 'coffee', 'chelsea', 'page', 'moon', 'rocket',
          'hubble_deep_field', 'motorcycle_left', 'retina', 'ihc', 'coins', 'cell',
          'brick', 'grass', 'gravel', 'clock_motion', 'text']
SHORT_PHOTOS = ['camera', 'astronaut', 'coffee']

# Levels of the patches chart: the ends of the grey scale, one patch each.
PATCH_LEVELS = list(range(1, 33)) + list(range(223, 255))


def photo_file(name):
    for suffix in ('.png', '.jpg'):
        path = os.path.join(data_dir, name + suffix)
        if os.path.exists(path):
            return path
    raise SystemExit(f'quality.py: no {name} in {data_dir}')


def fitted(picture):
    """The picture at the size that --fit=enlarge gives it."""
    w, h = picture.size
    if w * PAGE_ROWS >= h * PAGE_COLUMNS:
        size = (PAGE_COLUMNS, max(2, (h * PAGE_COLUMNS + w // 2) // w))
    else:
        size = (max(2, (w * PAGE_ROWS + h // 2) // h), PAGE_ROWS)
    return picture.resize(size, Image.LANCZOS)


def charts():
    y, x = np.mgrid[0:PAGE_ROWS, 0:PAGE_COLUMNS].astype(float)
    ramp = np.round(x / (PAGE_COLUMNS - 1) * 255)
    r2 = (x - PAGE_COLUMNS / 2) ** 2 + (y - PAGE_ROWS / 2) ** 2
    zone = np.round(127.5 + 127.5 * np.cos(np.pi * r2 / 1600))
    patches = np.full((PAGE_ROWS, PAGE_COLUMNS), 128.0)
    for i, level in enumerate(PATCH_LEVELS):
        r, c = divmod(i, 8)
        patches[r * 90:(r + 1) * 90, c * 72:(c + 1) * 72] = level
    return {'chart: ramp': ramp, 'chart: zone plate': zone, 'chart: patches': patches}


def decode(document):
    """The page of a MacPaint document, 1 for black."""
    data, out, i = document[HEADER_BYTES:], bytearray(), 0
    while len(out) < PAGE_ROWS * PAGE_COLUMNS // 8:
        n = data[i]
        i += 1
        if n < 128:
            out += data[i:i + n + 1]
            i += n + 1
        elif n > 128:
            out += bytes([data[i]]) * (257 - n)
            i += 1
    return np.unpackbits(np.frombuffer(bytes(out), np.uint8)).reshape(PAGE_ROWS, PAGE_COLUMNS)


class picture:
    def __init__(self, name, grey, work):
        self.name, self.grey = name, grey.astype(np.uint8)
        self.rows, self.columns = self.grey.shape
        self.top, self.left = (PAGE_ROWS - self.rows) // 2, (PAGE_COLUMNS - self.columns) // 2
        self.pgm = os.path.join(work, 'picture.pgm')
        Image.fromarray(self.grey).save(self.pgm)
        page = np.full((PAGE_ROWS, PAGE_COLUMNS), 255.0)
        page[self.top:self.top + self.rows, self.left:self.left + self.columns] = self.grey
        self.blurred = {s: self.area(gaussian_filter(page, s, mode='nearest')) for s in (1, 2)}

    def area(self, page):
        return page[self.top:self.top + self.rows, self.left:self.left + self.columns]

    def score(self, document):
        page = 255.0 * (1 - decode(document))
        seen = {s: self.area(gaussian_filter(page, s, mode='nearest')) for s in (1, 2)}
        psnr = {s: 10 * np.log10(255.0 ** 2 / np.mean((seen[s] - self.blurred[s]) ** 2))
                for s in (1, 2)}
        ssim = structural_similarity(seen[1], self.blurred[1], data_range=255)
        worst = 0.0
        for band in range(16):
            inside = (self.blurred[2] >= 16 * band) & (self.blurred[2] < 16 * band + 16)
            if inside.sum() * 200 < inside.size:
                continue
            error = float(np.mean(seen[2][inside] - self.blurred[2][inside]))
            worst = error if abs(error) > abs(worst) else worst
        solid = None
        if self.name == 'chart: patches':
            area = self.area(page)
            black, white = [], []
            for i, level in enumerate(PATCH_LEVELS):
                r, c = divmod(i, 8)
                inner = area[r * 90 + 8:(r + 1) * 90 - 8, c * 72 + 8:(c + 1) * 72 - 8]
                if (inner == 0).all():
                    black.append(level)
                if (inner == 255).all():
                    white.append(level)
            solid = (black, white)
        return {'s1': psnr[1], 's2': psnr[2], 'ssim': ssim, 'worst': worst,
                'bytes': len(document), 'solid': solid}


def run(words, stdout=None):
    result = subprocess.run(words, stdout=stdout or subprocess.PIPE, check=True)
    return result.stdout


def methods(program, work):
    """Each method and tool: its name and a function of a picture that gives
    its document."""
    palette = os.path.join(work, 'palette.pbm')
    with open(palette, 'w') as f:
        f.write('P1\n2 1\n1 0\n')
    bitmap = os.path.join(work, 'out.pbm')

    def ours(*words):
        return lambda p: run([program, *words, p.pgm])

    def tool(*words):
        def make(p):
            run([word.replace('IN', p.pgm).replace('OUT', bitmap) for word in words])
            return run([program, bitmap])
        return make

    def pillow(p):
        Image.open(p.pgm).convert('1').save(bitmap)
        return run([program, bitmap])

    words = subprocess.run(
        ['sed', '-n', r's/^BITLOOM_DITHER_METHOD([a-z_]*, *"\([^"]*\)".*/\1/p',
         os.path.join(os.path.dirname(__file__), '..', 'bitloom', 'dither_methods.def')],
        stdout=subprocess.PIPE, check=True, text=True).stdout.split()
    table = [(f'pbm2pntg `--dither={w}`', ours(f'--dither={w}')) for w in words]
    table.append(('pbm2pntg `--dither=atkinson --contrast=-20`',
                  ours('--dither=atkinson', '--contrast=-20')))
    table += [
        ("Pillow `convert('1')`", pillow),
        ('ImageMagick `-dither FloydSteinberg -remap`',
         tool('convert', 'IN', '-dither', 'FloydSteinberg', '-remap', palette, 'OUT')),
        ('ImageMagick `-ordered-dither o8x8`',
         tool('convert', 'IN', '-ordered-dither', 'o8x8', 'OUT')),
        ('GraphicsMagick `-map`', tool('gm', 'convert', 'IN', '-map', palette, 'OUT')),
    ]
    return table


def ranges(levels):
    """1 2 3 7 as "1–3, 7"."""
    out, start = [], None
    for i, level in enumerate(levels):
        if start is None:
            start = level
        if i + 1 == len(levels) or levels[i + 1] != level + 1:
            out.append(f'{start}' if start == level else f'{start}–{level}')
            start = None
    return ', '.join(out) or 'none'


def main():
    program, work = sys.argv[1], sys.argv[2]
    short = '--short' in sys.argv[3:]
    table = methods(program, work)
    pictures = []
    for name, grey in charts().items():
        pictures.append((name, grey))
    for name in SHORT_PHOTOS if short else PHOTOS:
        grey = np.asarray(fitted(Image.open(photo_file(name)).convert('L')))
        pictures.append((name, grey))

    scores = {}
    for name, grey in pictures:
        p = picture(name, grey, work)
        scores[name] = {method: score for method, score in
                        ((m, p.score(make(p))) for m, make in table)}
        print(f'scored {name}', file=sys.stderr)

    search, pil = 'pbm2pntg `--dither=search`', "Pillow `convert('1')`"
    fresh = [n for n, _ in pictures if not n.startswith('chart') and n not in TUNED]
    print(f'Averages over the {len(fresh)} photos the search was not tuned on, '
          'and the solid levels of the patches:\n')
    print('| method | PSNR σ1 | PSNR σ2 | SSIM | worst band | bytes | solid black / white |')
    print('|---|---:|---:|---:|---:|---:|---|')
    for method, _ in table:
        mean = {k: np.mean([scores[n][method][k] for n in fresh])
                for k in ('s1', 's2', 'ssim', 'bytes')}
        mean['worst'] = np.mean([abs(scores[n][method]['worst']) for n in fresh])
        black, white = scores['chart: patches'][method]['solid']
        print(f"| {method} | {mean['s1']:.2f} | {mean['s2']:.2f} | {mean['ssim']:.3f} | "
              f"{mean['worst']:.1f} | {mean['bytes']:.0f} | {ranges(black)} / {ranges(white)} |")

    print('\nEach picture, `search` against Pillow and our `floyd-steinberg` '
          '(PSNR after the σ = 1 blur, dB; SSIM):\n')
    fs = 'pbm2pntg `--dither=floyd-steinberg`'
    print('| picture | search | Pillow | gain | floyd-steinberg | SSIM search | SSIM Pillow |')
    print('|---|---:|---:|---:|---:|---:|---:|')
    for name, _ in pictures:
        s, p, f = scores[name][search], scores[name][pil], scores[name][fs]
        mark = ' (tuned on)' if name in TUNED or name.startswith('chart') else ''
        print(f"| {name}{mark} | {s['s1']:.2f} | {p['s1']:.2f} | {s['s1'] - p['s1']:+.2f} | "
              f"{f['s1']:.2f} | {s['ssim']:.3f} | {p['ssim']:.3f} |")

    gain = [scores[n][search]['s1'] - scores[n][pil]['s1'] for n in fresh]
    ssim = [scores[n][search]['ssim'] - scores[n][pil]['ssim'] for n in fresh]
    verdicts = [
        ('search ahead of Pillow by at least 1 dB of σ = 1 PSNR on average',
         np.mean(gain) >= 1.0, f'{np.mean(gain):+.2f} dB'),
        ('search ahead of Pillow on every photo', min(gain) > 0, f'least {min(gain):+.2f} dB'),
        ('search ahead of Pillow in SSIM on every photo', min(ssim) > 0, f'least {min(ssim):+.3f}'),
    ]
    print()
    for what, met, figure in verdicts:
        print(f"{what}: {figure}, {'met' if met else 'MISSED'}")
    return 0 if all(met for _, met, _ in verdicts) else 1


if __name__ == '__main__':
    sys.exit(main())
