'use strict';

// One self-contained HTML page of a scan: a squarified treemap (nested, labelled boxes coloured
// by kind and extension), a click on a directory zooms into it, a breadcrumb goes back, hovering
// shows the path and the size, a table lists the largest entries of the directory shown. No
// network and no external asset: the data, the style and the script are inside the page, and
// its Content-Security-Policy forbids any request. The data is bounded (page-data.js), so the
// page of a tree of millions of files stays small and quick to open. Plain DOM code of our own:
// a chart library would be larger than the whole page and would still need the layout.
const fs = require('node:fs');
const { squarify } = require('./squarify.js');
const { pageData } = require('./page-data.js');
const { displayName } = require('./display-text.js');

const STYLE = `
* { box-sizing: border-box; }
body { margin: 0; font: 13px/1.3 system-ui, sans-serif; color: #222; background: #f4f4f4; display: flex; flex-direction: column; height: 100vh; }
header { padding: 6px 10px; background: #2d3e50; color: #fff; }
header h1 { font-size: 15px; margin: 0 0 2px; font-weight: 600; }
#crumbs a { color: #9fd3ff; cursor: pointer; text-decoration: none; }
#crumbs a:hover { text-decoration: underline; }
main { flex: 1; display: flex; min-height: 0; }
#map { position: relative; flex: 1; margin: 6px; background: #fff; overflow: hidden; }
#side { width: 330px; overflow: auto; padding: 6px; }
#hover { padding: 3px 10px; background: #e8e8e8; min-height: 1.5em; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; }
.box { position: absolute; overflow: hidden; border: 1px solid rgba(0,0,0,.35); font-size: 11px; padding: 1px 3px; white-space: nowrap; text-overflow: ellipsis; }
.dir { background: rgba(255,255,255,.35); cursor: zoom-in; }
.dir > .label { font-weight: 600; }
.rest { background: repeating-linear-gradient(45deg, #ddd, #ddd 4px, #ccc 4px, #ccc 8px); }
table { border-collapse: collapse; width: 100%; background: #fff; }
td, th { padding: 2px 4px; border-bottom: 1px solid #eee; text-align: left; }
td.size { text-align: right; white-space: nowrap; }
td.name { word-break: break-all; }
`;

// The page's own script, run in the browser; `squarify` is put before it.
function pageScript() {
  // The page's globals; Node.js's types, which this file is checked against, have no DOM.
  const { document, window } = /** @type {any} */ (globalThis);
  const data = JSON.parse(document.getElementById('data').textContent);
  const map = document.getElementById('map');
  const crumbs = document.getElementById('crumbs');
  const hover = document.getElementById('hover');
  const table = document.getElementById('largest');
  const HEADER = 16;
  const MIN_BOX = 3;
  const MAX_BOXES = 2500;
  const units = ['B', 'KiB', 'MiB', 'GiB', 'TiB', 'PiB'];
  const sizeText = (bytes) => {
    let value = bytes;
    let unit = 0;
    while (value >= 1024 && unit < units.length - 1) {
      value /= 1024;
      unit += 1;
    }
    return unit === 0 ? `${value} B` : `${value.toFixed(1)} ${units[unit]}`;
  };
  const joined = (parent, name) => (parent === '' ? name : parent.endsWith('/') ? parent + name : `${parent}/${name}`);
  const colourOf = (node) => {
    if (node[2] === 0) return 'hsl(210, 15%, 82%)';
    if (node[2] === 2) return 'hsl(0, 0%, 70%)';
    const dot = node[0].lastIndexOf('.');
    const extension = dot > 0 ? node[0].slice(dot + 1).toLowerCase() : '';
    let hash = 7;
    for (const character of extension) hash = (hash * 31 + character.codePointAt(0)) % 360;
    return extension === '' ? 'hsl(40, 30%, 75%)' : `hsl(${hash}, 55%, 68%)`;
  };
  let trail = [{ node: data.root, path: data.root[0] }];
  let boxes = 0;

  // One directory's boxes; the directories to be drawn inside theirs go to `pending`, so that the
  // boxes are drawn a level at a time and the budget, when spent, leaves out the smallest.
  function draw(node, path, x, y, width, height, depth, parentElement, originX, originY, pending) {
    const children = (node[3] || []).filter((child) => child[1] > 0);
    const rects = squarify(
      children.map((child) => child[1]),
      x,
      y,
      width,
      height,
    );
    children.forEach((child, index) => {
      const [bx, by, bw, bh] = rects[index];
      if (bw < MIN_BOX || bh < MIN_BOX || boxes >= MAX_BOXES) return;
      boxes += 1;
      const element = document.createElement('div');
      const childPath = child[2] === 3 ? path : joined(path, child[0]);
      element.className = `box${child[2] === 0 ? ' dir' : ''}${child[2] === 3 ? ' rest' : ''}`;
      element.style.left = `${bx - originX}px`;
      element.style.top = `${by - originY}px`;
      element.style.width = `${bw}px`;
      element.style.height = `${bh}px`;
      const inside = child[2] === 0 && depth < 3 && bw > 20 && bh > HEADER + 8 && child[3] && child[3].length > 0;
      // A directory whose entries are not drawn is filled, not left looking empty.
      if (!inside && child[2] !== 3) element.style.background = colourOf(child);
      element.dataset.path = child[2] === 3 ? `${child[0]} in ${path}` : childPath;
      element.dataset.size = String(child[1]);
      const label = document.createElement('span');
      label.className = 'label';
      label.textContent = bw > 30 && bh > 12 ? `${child[0]} ${sizeText(child[1])}` : '';
      element.appendChild(label);
      if (child[2] === 0) {
        element.dataset.zoom = '1';
        element.onclick = (event) => {
          event.stopPropagation();
          zoomInto(child, childPath);
        };
        if (inside) {
          pending.push([
            child,
            childPath,
            bx + 2,
            by + HEADER,
            bw - 6,
            bh - HEADER - 4,
            depth + 1,
            element,
            bx + 1,
            by + 1,
          ]);
        }
      }
      parentElement.appendChild(element);
    });
  }

  function zoomInto(node, path) {
    const at = trail.findIndex((step) => step.node === node);
    if (at !== -1) trail = trail.slice(0, at + 1);
    else trail.push({ node, path });
    render();
  }

  function largestBelow(node, path, count) {
    const found = [];
    const stack = [[node, path]];
    while (stack.length > 0) {
      const [current, currentPath] = /** @type {[any, string]} */ (stack.pop());
      for (const child of current[3] || []) {
        const childPath = joined(currentPath, child[0]);
        if (child[2] === 0 && child[3]) stack.push([child, childPath]);
        else if (child[2] !== 3) found.push([child, childPath]);
      }
    }
    return found.sort((a, b) => b[0][1] - a[0][1]).slice(0, count);
  }

  function render() {
    const { node, path } = trail[trail.length - 1];
    const width = map.clientWidth;
    const height = map.clientHeight;
    map.textContent = '';
    boxes = 0;
    // Made apart from the page, then put in at once: one layout for all the boxes.
    const boxesMade = document.createDocumentFragment();
    const pending = [[node, path, 0, 0, width, height, 0, boxesMade, 0, 0]];
    let next = 0;
    for (; next < pending.length && boxes < MAX_BOXES; next++) {
      const [at, atPath, x, y, w, h, depth, element, originX, originY] = pending[next];
      draw(at, atPath, x, y, w, h, depth, element, originX, originY, pending);
    }
    // A directory left undrawn when the budget ran out is filled, as one never opened.
    for (; next < pending.length; next++) pending[next][7].style.background = colourOf(pending[next][0]);
    map.appendChild(boxesMade);
    crumbs.textContent = '';
    trail.forEach((step, index) => {
      const link = document.createElement('a');
      link.textContent = index === 0 ? step.path : step.node[0];
      link.onclick = () => zoomInto(step.node, step.path);
      crumbs.appendChild(link);
      if (index < trail.length - 1) crumbs.appendChild(document.createTextNode(' / '));
    });
    document.getElementById('total').textContent = `${sizeText(node[1])} (${node[1]} bytes)`;
    table.textContent = '';
    for (const [entry, entryPath] of largestBelow(node, path, 40)) {
      const row = table.insertRow();
      const size = row.insertCell();
      size.className = 'size';
      size.textContent = sizeText(entry[1]);
      const name = row.insertCell();
      name.className = 'name';
      name.textContent = entryPath;
    }
  }

  map.addEventListener('mouseover', (event) => {
    const box = event.target.closest('.box');
    if (box)
      hover.textContent = `${box.dataset.path}: ${sizeText(Number(box.dataset.size))} (${box.dataset.size} bytes)`;
  });
  window.addEventListener('resize', render);
  render();
}

function escapeHtml(text) {
  return text.replace(/[&<>"]/g, (character) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[character]);
}

/**
 * @param {object} tree the entry tree's root
 * @param {string | number} target a file name or a file descriptor
 * @param {{ apparent: boolean, version: string, budget?: number, perDirectory?: number }} options
 */
function writeTreemapPage(tree, target, options) {
  const data = {
    root: pageData(tree, options),
    measure: options.apparent ? 'apparent size' : 'disk usage',
    total: { apparentBytes: tree.asize, diskBytes: tree.dsize, items: tree.items },
  };
  const json = JSON.stringify(data).replace(/</g, '\\u003c');
  const title = escapeHtml(displayName(tree.name));
  const page = `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:">
<title>${title} - dirtally</title>
<style>${STYLE}</style></head>
<body>
<header><h1>${title}: <span id="total"></span> (${data.measure}, ${tree.items} entries)</h1><div id="crumbs"></div></header>
<div id="hover">Hover a box for its path and size; click a directory to zoom in.</div>
<main><div id="map"></div><div id="side"><table><thead><tr><th>Size</th><th>Largest entries</th></tr></thead><tbody id="largest"></tbody></table></div></main>
<script id="data" type="application/json">${json}</script>
<script>
${squarify.toString()}
(${pageScript.toString()})();
</script>
<footer style="display:none">dirtally ${escapeHtml(options.version)}</footer>
</body></html>
`;
  fs.writeFileSync(target, page);
}

module.exports = { writeTreemapPage };
