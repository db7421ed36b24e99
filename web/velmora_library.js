// The page's side of the browser's machine (src/platform/backend_web.cpp):
// the canvas, the page's state, WebAudio and the player's files. The page
// itself (shell.html, page.js) keeps its state in Module.velmora.
mergeInto(LibraryManager.library, {
  // The 640x480 picture, 0xAARRGGBB words, to the canvas. A canvas's bytes
  // are R, G, B, A: as little-endian words 0xAABBGGRR.
  velmora_web_present: function(pixels, frame) {
    var v = Module.velmora;
    if (!v.context) {
      v.context = Module.canvas.getContext('2d', {alpha: false});
      v.image = v.context.createImageData(640, 480);
      v.words = new Uint32Array(v.image.data.buffer);
    }
    var from = HEAPU32.subarray(pixels >> 2, (pixels >> 2) + 640 * 480);
    var to = v.words;
    for (var i = 0; i < to.length; i++) {
      var p = from[i];
      to[i] = 0xFF000000 | ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >>> 16) & 0xFF);
    }
    v.context.putImageData(v.image, 0, 0);
    v.framesShown = frame + 1;
    if (v.onFrame) v.onFrame(frame);
  },
  velmora_web_hidden: function() { return document.hidden ? 1 : 0; },
  velmora_web_open_url: function(url) { window.open(UTF8ToString(url), '_blank', 'noopener'); },
  velmora_web_show_error: function(message) { Module.setStatus(UTF8ToString(message)); },
  // Full screen needs the player's hand: F1 and the button ask for it in
  // the page (page.js); a request from the game alone may be refused.
  velmora_web_fullscreen: function(on) { Module.velmora.fullScreen(!!on); },
  velmora_web_script__deps: ['malloc'],
  velmora_web_script: function() {
    var text = Module.velmora.input;
    if (typeof text !== 'string') return 0;
    var size = lengthBytesUTF8(text) + 1;
    var out = _malloc(size);
    stringToUTF8(text, out, size);
    return out;
  },
  // The player's folder to IndexedDB; a write during a flush is flushed after it.
  velmora_web_sync_files: function() { Module.velmora.syncFiles(); },

  // Sounds: decoded by the browser from the game's files. The context is
  // made at once and runs from the player's first key or click (page.js).
  $velmoraAudio: {
    sounds: {}, nextSound: 1, channels: {}, nextChannel: 1, music: null, musicVolume: 1, buffers: {},
    context: function() {
      var v = Module.velmora;
      if (!v.audio && (window.AudioContext || window.webkitAudioContext)) {
        v.audio = new (window.AudioContext || window.webkitAudioContext)();
      }
      return v.audio;
    },
    decode: function(path, then) {
      var a = velmoraAudio, ctx = a.context();
      if (!ctx) return false;
      var bytes;
      try { bytes = FS.readFile(path); } catch (e) { return false; }
      var copy = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
      ctx.decodeAudioData(copy, then, function() {});
      return true;
    },
  },
  velmora_audio_load__deps: ['$velmoraAudio'],
  velmora_audio_load: function(path) {
    var a = velmoraAudio, id = a.nextSound++;
    a.sounds[id] = {buffer: null};
    if (!a.decode(UTF8ToString(path), function(b) { if (a.sounds[id]) a.sounds[id].buffer = b; })) {
      delete a.sounds[id];
      return 0;
    }
    return id;
  },
  velmora_audio_free__deps: ['$velmoraAudio'],
  velmora_audio_free: function(id) { delete velmoraAudio.sounds[id]; },
  velmora_audio_play__deps: ['$velmoraAudio'],
  velmora_audio_play: function(id, loop) {
    var a = velmoraAudio, s = a.sounds[id], ctx = a.context();
    // Before the first key a sound would only pile up until the context
    // runs: it is not played at all.
    if (!s || !s.buffer || !ctx || ctx.state !== 'running') return -1;
    var source = ctx.createBufferSource(), gain = ctx.createGain();
    source.buffer = s.buffer;
    source.loop = !!loop;
    source.connect(gain);
    gain.connect(ctx.destination);
    var channel = a.nextChannel++;
    var c = a.channels[channel] = {source: source, gain: gain, ended: false};
    source.onended = function() { c.ended = true; delete a.channels[channel]; };
    source.start();
    return channel;
  },
  velmora_audio_stop__deps: ['$velmoraAudio'],
  velmora_audio_stop: function(channel) {
    var c = velmoraAudio.channels[channel];
    if (!c) return;
    try { c.source.stop(); } catch (e) {}
    delete velmoraAudio.channels[channel];
  },
  velmora_audio_volume__deps: ['$velmoraAudio'],
  velmora_audio_volume: function(channel, volume) {
    var c = velmoraAudio.channels[channel];
    if (c) c.gain.gain.value = volume;
  },
  velmora_audio_playing__deps: ['$velmoraAudio'],
  velmora_audio_playing: function(channel) {
    var c = velmoraAudio.channels[channel];
    return c && !c.ended ? 1 : 0;
  },
  velmora_audio_stop_music__deps: ['$velmoraAudio'],
  velmora_audio_stop_music: function() {
    var a = velmoraAudio, m = a.music;
    a.music = null;
    if (m && m.source) { try { m.source.stop(); } catch (e) {} }
  },
  // Music starts when decoded (it may wait for the first key, where a
  // sound effect would be dropped: the tune is still wanted then).
  velmora_audio_music__deps: ['$velmoraAudio', 'velmora_audio_stop_music'],
  velmora_audio_music: function(path, loop) {
    var a = velmoraAudio, ctx = a.context();
    _velmora_audio_stop_music();
    if (!ctx) return;
    var name = UTF8ToString(path);
    var m = a.music = {source: null, gain: null};
    var start = function(buffer) {
      a.buffers[name] = buffer;
      if (a.music !== m) return;
      m.source = ctx.createBufferSource();
      m.gain = ctx.createGain();
      m.gain.gain.value = a.musicVolume;
      m.source.buffer = buffer;
      m.source.loop = !!loop;
      m.source.connect(m.gain);
      m.gain.connect(ctx.destination);
      m.source.start();
    };
    if (a.buffers[name]) start(a.buffers[name]);
    else a.decode(name, start);
  },
  velmora_audio_music_volume__deps: ['$velmoraAudio'],
  velmora_audio_music_volume: function(volume) {
    var a = velmoraAudio;
    a.musicVolume = volume;
    if (a.music && a.music.gain) a.music.gain.gain.value = volume;
  },
  velmora_audio_suspend__deps: ['$velmoraAudio'],
  velmora_audio_suspend: function(suspended) {
    var ctx = Module.velmora.audio;
    if (!ctx) return;
    if (suspended) ctx.suspend();
    else if (Module.velmora.played) ctx.resume();
  },
});

// HTTP through fetch (src/platform/http_web.cpp): each request an entry
// polled by the game's frames.
mergeInto(LibraryManager.library, {
  $velmoraFetches: {next: 1, all: {}},
  velmora_fetch_start__deps: ['$velmoraFetches'],
  velmora_fetch_start: function(verb, url, body, bodySize, contentType, timeoutMs) {
    var f = velmoraFetches, id = f.next++;
    var entry = f.all[id] = {done: false, status: 0, body: null, retryAfter: null, abort: new AbortController()};
    var options = {method: UTF8ToString(verb), signal: entry.abort.signal, credentials: 'same-origin',
                   cache: 'no-store', redirect: 'error', headers: {}};
    var type = UTF8ToString(contentType);
    if (type) options.headers['Content-Type'] = type;
    if (bodySize > 0 || options.method !== 'GET') options.body = HEAPU8.slice(body, body + bodySize);
    var timer = setTimeout(function() { entry.abort.abort(); }, timeoutMs > 0 ? timeoutMs : 20000);
    fetch(UTF8ToString(url), options).then(function(reply) {
      entry.status = reply.status;
      entry.retryAfter = reply.headers.get('Retry-After');
      return reply.arrayBuffer();
    }).then(function(bytes) {
      entry.body = new Uint8Array(bytes);
    }).catch(function() {
    }).finally(function() {
      clearTimeout(timer);
      entry.done = true;
    });
    return id;
  },
  velmora_fetch_done__deps: ['$velmoraFetches'],
  velmora_fetch_done: function(id) { var e = velmoraFetches.all[id]; return !e || e.done ? 1 : 0; },
  velmora_fetch_status__deps: ['$velmoraFetches'],
  velmora_fetch_status: function(id) { var e = velmoraFetches.all[id]; return e ? e.status : 0; },
  velmora_fetch_retry_after__deps: ['$velmoraFetches'],
  velmora_fetch_retry_after: function(id, out, size) {
    var e = velmoraFetches.all[id];
    if (!e || e.retryAfter === null) return 0;
    stringToUTF8(e.retryAfter, out, size);
    return 1;
  },
  velmora_fetch_body_size__deps: ['$velmoraFetches'],
  velmora_fetch_body_size: function(id) { var e = velmoraFetches.all[id]; return e && e.body ? e.body.length : 0; },
  velmora_fetch_body__deps: ['$velmoraFetches'],
  velmora_fetch_body: function(id, out) { var e = velmoraFetches.all[id]; if (e && e.body) HEAPU8.set(e.body, out); },
  velmora_fetch_end__deps: ['$velmoraFetches'],
  velmora_fetch_end: function(id) {
    var e = velmoraFetches.all[id];
    if (!e) return;
    if (!e.done) e.abort.abort();
    delete velmoraFetches.all[id];
  },
});
