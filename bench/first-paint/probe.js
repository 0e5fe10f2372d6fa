// Injected by bench_first_frame at the start of every load of the launcher's
// page, before any of the page's own markup or script. It looks at every
// frame from the first one on (a requestAnimationFrame chain: a callback runs
// just before each frame's style, layout and paint, and no task such as a
// font load finishing runs between it and that paint) and records:
//   shown    the first frame that draws text or an icon: every text run and
//            icon glyph that is visible there (visibility, a box on screen,
//            no ancestor at opacity 0), with whether the document's faces
//            for it are loaded at that frame;
//   early    the first frame that draws a run whose face is not loaded, or
//            draws the page's text before its style sheet declared any face
//            (text in a fallback face): a frame shown before its faces;
//   settled  the first frame that shows the sidebar (the first screen);
// and the states of the first screen's faces at the shown frame. To show
// where a load's time went it also keeps each frame's time, the stalls of
// the page's main thread, the page's calls to the window with the times they
// were sent and answered, and the document's and the page's own marks.
// Results are in window.__firstFrameProbe for the bench to read.
(() => {
  const probe = {
    origin: performance.timeOrigin,
    frames: 0,
    shown: null,
    early: null,
    settled: null,
    faces: null,
    fallback: [],
  };
  window.__firstFrameProbe = probe;

  const bare = (family) => family.trim().replace(/^["']|["']$/g, '');
  const declaredFamilies = () => new Set([...document.fonts].map((f) => bare(f.family)));

  function hiddenByOpacity(el) {
    for (let e = el; e; e = e.parentElement) if (getComputedStyle(e).opacity === '0') return true;
    return false;
  }

  function onScreen(rects) {
    return [...rects].some((r) => r.width > 0 && r.height > 0 && r.bottom > 0 && r.top < innerHeight);
  }

  // Every text run and icon glyph the frame draws, with its computed style.
  function drawnRuns() {
    const runs = [];
    if (!document.body) return runs;
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const text = node.data.trim();
      const el = node.parentElement;
      if (!text || !el || el.closest('script, style, title')) continue;
      const style = getComputedStyle(el);
      if (style.visibility !== 'visible') continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      if (!onScreen(range.getClientRects()) || hiddenByOpacity(el)) continue;
      runs.push({ text, style, where: el.tagName.toLowerCase() + (el.className ? '.' + el.className : '') });
    }
    for (const el of document.body.querySelectorAll('[class*="ti-"]')) {
      const glyph = getComputedStyle(el, '::before');
      const content = glyph.content;
      if (!content || content === 'none' || content === 'normal') continue;
      if (getComputedStyle(el).visibility !== 'visible') continue;
      if (!onScreen(el.getClientRects()) || hiddenByOpacity(el)) continue;
      runs.push({ text: content.replace(/^["']|["']$/g, ''), style: glyph, where: 'icon.' + el.className });
    }
    return runs;
  }

  // Whether the faces that draw `run` are loaded: its family list names one
  // the document declares, and the font set's check (false while any face
  // the text needs is not loaded) holds.
  function ready(run, families) {
    // The first family of the list the document declares faces of; the
    // ones before it are not on this machine or not the page's.
    const listed = run.style.fontFamily.split(',').map(bare);
    const family = listed.find((f) => families.has(f)) ?? listed[0];
    const font = `${run.style.fontStyle} ${run.style.fontWeight} 16px ${run.style.fontFamily}`;
    let loaded;
    try {
      loaded = document.fonts.check(font, run.text);
    } catch {
      loaded = false;
    }
    return { family, declared: families.has(family), loaded, font, text: run.text.slice(0, 40), where: run.where };
  }

  // The faces the first screen draws with: those of its two families that
  // take Latin capitals (Inter's other subsets load only for other scripts).
  const FIRST = ['Inter', 'tabler-icons'];
  const takesA = (range) =>
    !range ||
    range.split(',').some((item) => {
      const [from, to = from] = item.trim().replace(/^u\+/i, '').split('-');
      return parseInt(from.replace(/\?/g, '0'), 16) <= 0x41 && 0x41 <= parseInt(to.replace(/\?/g, 'F'), 16);
    });
  function firstFaces() {
    return [...document.fonts]
      .filter((f) => FIRST.includes(bare(f.family)) && (bare(f.family) !== 'Inter' || takesA(f.unicodeRange)))
      .map((f) => `${bare(f.family)} ${f.weight} ${f.status}`);
  }

  // Where the load's time went: the document, each file it fetched, the
  // page's own marks (in ms since the navigation began).
  function timeline() {
    const round = (v) => Math.round(v);
    const nav = performance.getEntriesByType('navigation')[0];
    const out = {};
    if (nav) Object.assign(out, { response: round(nav.responseEnd), interactive: round(nav.domInteractive) });
    for (const r of performance.getEntriesByType('resource'))
      out[r.name.replace(/^.*\//, '')] = [round(r.startTime), round(r.responseEnd)];
    for (const m of performance.getEntriesByType('mark')) out[m.name] = round(m.startTime);
    return out;
  }

  probe.times = [];
  // The page's calls to the window: [name, sent, answered].
  probe.calls = [];
  try {
    const channel = window.webkit.messageHandlers.shellInvoke;
    const post = channel.postMessage.bind(channel);
    channel.postMessage = (message) => {
      const call = [message.name, Math.round(performance.now()), null];
      probe.calls.push(call);
      const answer = post(message);
      answer.then(() => (call[2] = Math.round(performance.now())), () => (call[2] = Math.round(performance.now())));
      return answer;
    };
  } catch {
    // No channel to watch: the calls are not listed.
  }
  // Stalls of the page's main thread: a timer asked for every 4 ms that ran
  // more than 40 ms late, as [from, to].
  probe.stalls = [];
  let last = performance.now();
  const beat = () => {
    const now = performance.now();
    if (now - last > 40) probe.stalls.push([Math.round(last), Math.round(now)]);
    last = now;
    if (!probe.settled) setTimeout(beat, 4);
  };
  setTimeout(beat, 4);
  new MutationObserver(() => {
    if (!probe.inserted && document.querySelector('[data-testid=sidebar]')) probe.inserted = performance.now();
  }).observe(document, { childList: true, subtree: true });

  function frame() {
    probe.frames += 1;
    const now = performance.now();
    probe.times.push(Math.round(now));
    const runs = drawnRuns();
    if (runs.length) {
      const families = declaredFamilies();
      const looks = runs.map((r) => ready(r, families));
      // Before the style sheet is in, the page's text is drawn in the
      // engine's default face: no face of the page's own is declared yet.
      const sheetless = !FIRST.some((f) => families.has(f));
      const bad = looks.filter((l) => !l.loaded || (l.declared === false && sheetless));
      for (const l of looks) {
        if (!l.declared && !sheetless && !probe.fallback.some((f) => f.family === l.family))
          probe.fallback.push({ family: l.family, text: l.text, where: l.where });
      }
      if (!probe.shown) {
        probe.shown = { t: now, runs: looks.length, bad: bad.length, sheets: document.styleSheets.length };
        probe.faces = firstFaces();
      }
      if (bad.length && !probe.early) probe.early = { t: now, bad: bad.slice(0, 5), sheetless, faces: firstFaces() };
    }
    const side = document.querySelector('[data-testid=sidebar]');
    if (side && getComputedStyle(side).visibility === 'visible' && onScreen(side.getClientRects())) {
      probe.settled = { t: now };
      probe.timeline = timeline();
      return;
    }
    requestAnimationFrame(frame);
  }
  requestAnimationFrame(frame);
})();
