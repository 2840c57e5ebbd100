// The studio core's part of a photo's conversion, in node: `encodePicture` (libjpeg-turbo's
// encode at the default quality 90, then the player's converter as the acceptance check)
// of one phone photo (bench/pictures/run_build_photos.py's first, 4032 x 3024) scaled to
// the default fit, 2880 x 2160, by ImageMagick. Prints the median and the fastest of
// REPEATS calls and the encoded size.
//
//   node bench/studio/encode_picture.mjs [REPEATS] [CORE]
//   # 20, build/web/tools/studio/core/kaleidra-studio-core.js; after `make`

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const repeats = Number(process.argv[2] || 20);
const corePath = path.resolve(process.argv[3] || path.join(repo, 'build/web/tools/studio/core/kaleidra-studio-core.js'));
const { loadStudioCore } = createRequire(import.meta.url)(corePath);

const width = 2880;
const height = 2160;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kaleidra-encode-bench.'));
try {
  execFileSync('python3', ['-c', 'import sys; sys.path.insert(0, sys.argv[1]); from pathlib import Path; ' +
                                 'from run_build_photos import make_photos; make_photos(Path(sys.argv[2]), 1)',
                           path.join(repo, 'bench/pictures'), work]);
  const photo = fs.readdirSync(work).find((name) => name.startsWith('IMG_'));
  const rgba = new Uint8Array(execFileSync('convert', [path.join(work, photo), '-resize', `${width}x${height}!`,
                                                       '-depth', '8', 'rgba:-'], { maxBuffer: 64 << 20 }));
  const core = await loadStudioCore();
  const times = [];
  let encoded;
  for (let i = 0; i < repeats; i++) {
    const start = performance.now();
    encoded = core.encodePicture(rgba, width, height, 90);
    times.push(performance.now() - start);
    if (encoded.error) throw new Error(encoded.error);
  }
  times.sort((a, b) => a - b);
  console.log(`encodePicture of ${width}x${height}: median ${times[Math.floor(repeats / 2)].toFixed(1)} ms, ` +
              `fastest ${times[0].toFixed(1)} ms of ${repeats}; ${encoded.bytes.length} bytes`);
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
