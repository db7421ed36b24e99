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
