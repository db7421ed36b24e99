// The page around the game (run before it starts): the canvas scaled by
// whole multiples, the loading line, full screen, the first key or click
// starting the sound, the player's folder in IndexedDB, and what the URL
// asks for:
//   ?input=SCRIPT  the keys by frame number, as velmora-headless --input
//                  reads them: the keyboard is left alone, frames are
//                  counted, not timed
//   &shots=F,F...  the canvas of those frames kept, for a test to read
//                  (velmora.shots[F], bytes R, G, B, A row by row)
var Module = typeof Module !== 'undefined' ? Module : {};
(function() {
  var params = new URLSearchParams(location.search);
  var statusLine = document.getElementById('status');
  var canvas = document.getElementById('canvas');
  var v = Module.velmora = {
    input: params.has('input') ? params.get('input') : undefined,
    wanted: {}, shots: {}, framesShown: 0, played: false, syncing: false, syncAgain: false, filesReady: false,
  };
  (params.get('shots') || '').split(',').forEach(function(f) { if (f !== '') v.wanted[Number(f)] = true; });
  v.onFrame = function(frame) {
    if (v.wanted[frame]) v.shots[frame] = v.context.getImageData(0, 0, 640, 480).data.slice();
  };

  Module.canvas = canvas;
  // The right button belongs to the editor, not to the browser's menu.
  canvas.addEventListener('contextmenu', function(e) { e.preventDefault(); });
  Module.setStatus = function(text) { statusLine.textContent = text; };
  Module.monitorRunDependencies = function(left) {
    if (left === 0) Module.setStatus('');
  };

  // Whole multiples of the picture that fit the window, one at least.
  function fit() {
    var scale = Math.max(1, Math.floor(Math.min(window.innerWidth / 640, window.innerHeight / 480)));
    canvas.style.width = 640 * scale + 'px';
    canvas.style.height = 480 * scale + 'px';
  }
  window.addEventListener('resize', fit);
  fit();

  v.fullScreen = function(on) {
    var now = !!document.fullscreenElement;
    if (on === now) return;
    var asked = on ? document.documentElement.requestFullscreen() : document.exitFullscreen();
    if (asked && asked.catch) asked.catch(function() {});
  };
  document.getElementById('full').addEventListener('click', function() { v.fullScreen(true); });
  window.addEventListener('keydown', function(e) {
    // F1 switches as in the window; the browser's own help stays shut.
    if (e.code === 'F1') {
      e.preventDefault();
      v.fullScreen(!document.fullscreenElement);
    }
  }, true);

  // Browsers let a page make sound only after the player's hand.
  function firstTouch() {
    v.played = true;
    if (v.audio && v.audio.state !== 'running') v.audio.resume();
  }
  window.addEventListener('keydown', firstTouch, true);
  window.addEventListener('pointerdown', firstTouch, true);

  // The player's folder lives in IndexedDB: read in before the game
  // starts, written out after each frame that wrote a file, and now and
  // then and when the tab is left for what the game removed.
  v.syncFiles = function() {
    if (!v.filesReady) return;
    if (v.syncing) { v.syncAgain = true; return; }
    v.syncing = true;
    FS.syncfs(false, function(error) {
      v.syncing = false;
      v.synced = (v.synced || 0) + 1;
      if (error) console.warn('velmora: the saved files could not be written to the browser\'s storage', error);
      if (v.syncAgain) { v.syncAgain = false; v.syncFiles(); }
    });
  };
  setInterval(v.syncFiles, 10000);
  document.addEventListener('visibilitychange', function() { if (document.hidden) v.syncFiles(); });
  window.addEventListener('pagehide', v.syncFiles);

  // The whole save as a zip (stored, not compressed: the files are small
  // or already scrambled), to move it to another browser, and back.
  var crcTable = null;
  function crc32(bytes) {
    if (!crcTable) {
      crcTable = new Uint32Array(256);
      for (var n = 0; n < 256; n++) {
        var c = n;
        for (var k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
        crcTable[n] = c >>> 0;
      }
    }
    var crc = 0xFFFFFFFF;
    for (var i = 0; i < bytes.length; i++) crc = crcTable[(crc ^ bytes[i]) & 0xFF] ^ (crc >>> 8);
    return (crc ^ 0xFFFFFFFF) >>> 0;
  }
  function playerFiles(folder, prefix, out) {
    FS.readdir(folder).forEach(function(name) {
      if (name === '.' || name === '..') return;
      var path = folder + '/' + name;
      if (FS.isDir(FS.stat(path).mode)) playerFiles(path, prefix + name + '/', out);
      else out.push({name: prefix + name, bytes: FS.readFile(path)});
    });
    return out;
  }
  v.saveZip = function() {
    var files = playerFiles('/player', '', []), parts = [], central = [], offset = 0;
    var encoder = new TextEncoder();
    function header(size) { var b = new Uint8Array(size); return {bytes: b, view: new DataView(b.buffer)}; }
    files.forEach(function(f) {
      var name = encoder.encode(f.name), crc = crc32(f.bytes);
      var local = header(30 + name.length), d = local.view;
      d.setUint32(0, 0x04034b50, true); d.setUint16(4, 20, true); d.setUint16(6, 0x0800, true);
      d.setUint32(14, crc, true); d.setUint32(18, f.bytes.length, true); d.setUint32(22, f.bytes.length, true);
      d.setUint16(26, name.length, true);
      local.bytes.set(name, 30);
      var entry = header(46 + name.length), e = entry.view;
      e.setUint32(0, 0x02014b50, true); e.setUint16(4, 20, true); e.setUint16(6, 20, true); e.setUint16(8, 0x0800, true);
      e.setUint32(16, crc, true); e.setUint32(20, f.bytes.length, true); e.setUint32(24, f.bytes.length, true);
      e.setUint16(28, name.length, true); e.setUint32(42, offset, true);
      entry.bytes.set(name, 46);
      parts.push(local.bytes, f.bytes);
      central.push(entry.bytes);
      offset += local.bytes.length + f.bytes.length;
    });
    var centralSize = central.reduce(function(n, b) { return n + b.length; }, 0);
    var end = header(22), z = end.view;
    z.setUint32(0, 0x06054b50, true); z.setUint16(8, files.length, true); z.setUint16(10, files.length, true);
    z.setUint32(12, centralSize, true); z.setUint32(16, offset, true);
    var all = parts.concat(central, [end.bytes]), out = new Uint8Array(offset + centralSize + 22), at = 0;
    all.forEach(function(b) { out.set(b, at); at += b.length; });
    return out;
  };
  // Takes a zip the page made: every file checked before any is written,
  // then the player's folder replaced and flushed. Resolves to '' or why not.
  v.restoreSave = function(bytes) {
    var view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength), at = 0, files = [];
    var decoder = new TextDecoder();
    while (at + 30 <= bytes.length && view.getUint32(at, true) === 0x04034b50) {
      var method = view.getUint16(at + 8, true), size = view.getUint32(at + 18, true);
      var nameLength = view.getUint16(at + 26, true), extra = view.getUint16(at + 28, true);
      var name = decoder.decode(bytes.subarray(at + 30, at + 30 + nameLength));
      var start = at + 30 + nameLength + extra;
      var parts = name.split('/');
      if (method !== 0 || start + size > bytes.length || name === '' || name[0] === '/' ||
          parts.indexOf('..') >= 0 || parts.indexOf('.') >= 0 || parts.indexOf('') >= 0)
        return Promise.resolve('not a save this page made');
      var data = bytes.slice(start, start + size);
      if (crc32(data) !== view.getUint32(at + 14, true)) return Promise.resolve('the save is damaged');
      files.push({name: name, bytes: data});
      at = start + size;
    }
    if (!files.some(function(f) { return f.name === 'HiScore.dat'; }))
      return Promise.resolve('not a save this page made');
    (function clear(folder) {
      FS.readdir(folder).forEach(function(name) {
        if (name === '.' || name === '..') return;
        var path = folder + '/' + name;
        if (FS.isDir(FS.stat(path).mode)) { clear(path); FS.rmdir(path); } else FS.unlink(path);
      });
    })('/player');
    files.forEach(function(f) {
      var path = '/player/' + f.name;
      FS.mkdirTree(path.substring(0, path.lastIndexOf('/')));
      FS.writeFile(path, f.bytes);
    });
    return new Promise(function(done) {
      FS.syncfs(false, function(error) { done(error ? 'the browser\'s storage refused it' : ''); });
    });
  };
  document.getElementById('download').addEventListener('click', function() {
    var link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([v.saveZip()], {type: 'application/zip'}));
    link.download = 'velmora-save.zip';
    link.click();
    setTimeout(function() { URL.revokeObjectURL(link.href); }, 10000);
  });
  var picker = document.getElementById('restore-file');
  document.getElementById('restore').addEventListener('click', function() { picker.click(); });
  picker.addEventListener('change', function() {
    if (!picker.files.length) return;
    picker.files[0].arrayBuffer().then(function(b) { return v.restoreSave(new Uint8Array(b)); }).then(function(why) {
      if (why) Module.setStatus('The save was not restored: ' + why);
      else location.reload();
    });
  });

  Module.preRun = Module.preRun || [];
  Module.preRun.push(function() {
    FS.mkdir('/player');
    FS.mount(IDBFS, {}, '/player');
    addRunDependency('velmora-player-files');
    FS.syncfs(true, function(error) {
      if (error) console.warn('velmora: the saved files could not be read from the browser\'s storage', error);
      v.filesReady = true;
      removeRunDependency('velmora-player-files');
    });
  });
})();
