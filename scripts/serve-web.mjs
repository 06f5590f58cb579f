// A static server for the web page's folder (build-web/site): the files as
// they are, with the types a browser wants (application/wasm for the
// WebAssembly). Run alone it serves the folder on 127.0.0.1:8000 until
// stopped and prints the address:
//   node scripts/serve-web.mjs [FOLDER] [PORT]
// The web tests import serve() to give the page their own files as well.
import { existsSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const TYPES = {
    '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css',
    '.wasm': 'application/wasm', '.nes': 'application/octet-stream',
};

// Serves the folder on 127.0.0.1 (port 0: a free one); extra maps other
// paths ('/games/x.nes') to files (their paths) or to contents (Buffers).
// Resolves to { url, close }.
export async function serve(folder, extra = {}, port = 0) {
    const root = resolve(folder);
    const server = createServer((request, response) => {
        let path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
        if (path.endsWith('/')) path += 'index.html';
        let file = extra[path];
        const body = typeof file === 'string' ? readFileSync(file) : file;
        if (!file) {
            file = normalize(join(root, path));
            if (!file.startsWith(root + '/') || !existsSync(file) || !statSync(file).isFile()) file = null;
        }
        if (!file) {
            response.writeHead(404).end();
            return;
        }
        response.writeHead(200, { 'Content-Type': TYPES[extname(path)] || 'application/octet-stream' });
        response.end(body || readFileSync(file));
    });
    await new Promise((ready) => server.listen(port, '127.0.0.1', ready));
    return { url: `http://127.0.0.1:${server.address().port}/`, close: () => server.close() };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
    const folder = process.argv[2] || join(fileURLToPath(import.meta.url), '../../build-web/site');
    const site = await serve(folder, {}, Number(process.argv[3] || 8000));
    console.log(`lumavox in the browser: ${site.url} (Ctrl+C stops)`);
}
