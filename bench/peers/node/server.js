// The Node.js peer of quillfen-serve in `make bench`: what a bot author writes with node:cluster
// and @napi-rs/canvas (Skia). It draws the same strip as bench/pillow_server.py (the same
// background JPEG, the term and the underlined red words at the engine's positions and sizes, in
// Liberation Sans with WenQuanYi Micro Hei for Chinese) and answers PNG at zlib level 1 without
// row filters, or JPEG at quality 95. One process per worker, forked after the fonts and
// backgrounds are loaded; node's HTTP server keeps connections alive and leaves Nagle off.
//
//   node server.js PORT WORKERS ASSETS_DIR
'use strict';
const cluster = require('node:cluster');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const { createCanvas, GlobalFonts, Image } = require('@napi-rs/canvas');

const [port, workers, assets] = [Number(process.argv[2]), Number(process.argv[3]), process.argv[4]];
const PIXELS_PER_POINT = 96 / 72;
const RED = '#cc0000';
// engine: background, term at (x, baseline), words at, term (points, bold), words (points, bold)
const ENGINES = {
  baidu: ['baidu-background.jpg', [24, 58], [132, 102], [12, false], [10, true]],
  google: ['google-background.jpg', [170, 20], [284, 90], [14, false], [12, false]],
};

GlobalFonts.registerFromPath('/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf', 'Latin');
GlobalFonts.registerFromPath('/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf', 'LatinBold');
GlobalFonts.registerFromPath('/usr/share/fonts/truetype/wqy/wqy-microhei.ttc', 'Chinese');

function font([points, bold]) {
  return `${Math.round(points * PIXELS_PER_POINT)}px ${bold ? 'LatinBold' : 'Latin'}, Chinese`;
}

const engines = {};
for (const [name, [background, termAt, wordsAt, termStyle, wordsStyle]] of Object.entries(ENGINES)) {
  const image = new Image();
  image.src = fs.readFileSync(path.join(assets, background));
  engines[name] = { image, termAt, wordsAt, termFont: font(termStyle), wordsFont: font(wordsStyle) };
}

function draw(engine, term, words) {
  const canvas = createCanvas(659, 127);
  const ctx = canvas.getContext('2d');
  ctx.drawImage(engine.image, 0, 0);
  ctx.textBaseline = 'alphabetic';
  ctx.font = engine.termFont;
  ctx.fillStyle = '#000000';
  ctx.fillText(term, engine.termAt[0], engine.termAt[1]);
  ctx.font = engine.wordsFont;
  ctx.fillStyle = RED;
  let [x, y] = engine.wordsAt;
  const space = ctx.measureText(' ').width;
  words.split(' ').forEach((word, i) => {
    if (i) x += space;
    if (!word) return;
    const width = ctx.measureText(word).width;
    ctx.fillText(word, x, y);
    ctx.fillRect(x, y + 1, width, 1);
    x += width;
  });
  return canvas;
}

function encode(canvas, format) {
  return format === 'png'
    ? canvas.encodeSync('png', { compressionLevel: 1, filters: 0x08 })
    : canvas.encodeSync('jpeg', 95);
}

if (cluster.isPrimary) {
  for (let i = 0; i < workers; i++) cluster.fork();
  process.on('SIGTERM', () => {
    for (const worker of Object.values(cluster.workers)) worker.process.kill('SIGTERM');
    process.exit(0);
  });
} else {
  encode(draw(engines.baidu, 'Aa 夸克', 'Aa 夸克'), 'png'); // fonts loaded before the first request
  const server = http.createServer({ noDelay: true, keepAlive: true }, (request, response) => {
    const url = new URL(request.url, 'http://peer');
    const match = /^\/(\w+)\.(png|jpg)$/.exec(url.pathname);
    const engine = match && engines[match[1]];
    if (!engine) {
      response.writeHead(404).end();
      return;
    }
    const format = match[2] === 'png' ? 'png' : 'jpeg';
    const body = encode(draw(engine, url.searchParams.get('term') || '', url.searchParams.get('words') || ''), format);
    // One write: the head goes out with the body.
    response.writeHead(200, { 'Content-Type': `image/${format}`, 'Content-Length': body.length });
    response.end(body);
  });
  server.keepAliveTimeout = 60000;
  server.listen(port, '127.0.0.1');
}
