// The page's live strip: every edit asks for the picture of the texts as they are now. One
// picture is in flight at a time, ever, and the newest texts win, so fast typing never queues
// stale pictures. A picture that fails is asked for again after a growing pause (0.5 s doubling
// up to 30 s, with jitter), at once when the texts change or the browser is online again; the
// last good picture stays, dimmed, meanwhile. The page's own address follows the texts a moment
// after the last edit, so a reload or a shared link reopens the same strip.
"use strict";

(() => {
  const $ = (id) => document.getElementById(id);
  const form = $("form");
  const picture = $("strip");
  const figure = $("figure");
  const term = $("term");
  const words = $("words");
  const format = $("format");
  const size = $("size");
  const status = $("status");
  const linkBox = $("link-box");
  const linkLabel = $("link-label");
  const link = $("link");
  const boxHint = $("box-hint");
  const halfWidth = $("half-width");
  const another = $("another");

  // The server's limit on a request line: a request past it would be refused (414).
  const maxRequestLine = Number(form.dataset.maxRequestLine) || 8192;
  const examples = (() => {
    try {
      return JSON.parse(another.dataset.examples || "[]");
    } catch {
      return [];
    }
  })();

  document.documentElement.classList.add("js");
  $("share").hidden = false;
  another.hidden = examples.length === 0;

  const chosen = () => form.querySelector("input[name=engine]:checked");
  // With none checked, the first radio button's engine, as the server takes the engine table's first.
  const engine = () => (chosen() || form.querySelector("input[name=engine]"))?.value || "";
  // The engine's name as its radio button shows it: its window name in the engine table.
  const engineName = () => chosen()?.parentElement.textContent.trim() || "";
  const texts = () => ({ engine: engine(), term: term.value, words: words.value });

  // The picture of the texts; at a scale above 1, that many times as large and as sharp.
  const pictureUrl = (kind, scale = 1, t = texts()) =>
    `/${t.engine}.${kind}?term=${encodeURIComponent(t.term)}` +
    `&words=${encodeURIComponent(t.words)}${scale > 1 ? `&scale=${scale}` : ""}`;
  // Width descriptors, so the browser takes the smallest picture that covers the device pixels
  // the strip is shown at: a phone at ratio 3 shows it about 1,100 pixels wide, which 2x covers.
  const sources = (t = texts()) => ({
    src: pictureUrl("png", 1, t),
    srcset: `${pictureUrl("png", 1, t)} 659w, ${pictureUrl("png", 2, t)} 1318w, ` +
      `${pictureUrl("png", 3, t)} 1977w`,
  });
  const sourceKey = (s) => `${s.src} ${s.srcset}`;
  // "GET target HTTP/1.1", as the server counts it.
  const lineLength = (target) => 4 + target.length + 9;

  // How many characters to take off the end of the texts (the words first) so that the longest
  // request the page makes for them (the 3x picture) fits the server's limit; 0 when it fits.
  const charactersOver = (t = texts()) => {
    let excess = lineLength(pictureUrl("png", 3, t)) - maxRequestLine;
    if (excess <= 0)
      return 0;
    let count = 0;
    for (const text of [t.words, t.term]) {
      const characters = Array.from(text);
      while (characters.length > 0 && excess > 0) {
        excess -= encodeURIComponent(characters.pop()).length;
        ++count;
      }
    }
    return count;
  };

  const describe = (t = texts()) =>
    `${engineName()}搜索结果图片：搜索词“${t.term}”，你要找的是不是“${t.words}”`;

  // --- messages: one under the picture for what is wrong with it ("picture": no answer,
  // "limit": texts too long), one under the buttons for what an action did ---
  const note = $("picture-note");
  let noteKind = "";
  const sayNote = (text, kind) => {
    note.textContent = text;
    note.hidden = !text;
    noteKind = text ? kind : "";
  };
  const unsayNote = (kind) => {
    if (noteKind === kind)
      sayNote("", "");
  };
  const say = (text, failed = false) => {
    status.textContent = text;
    status.classList.toggle("failed", failed);
  };

  // --- the picture ---
  // The time from each edit to the load of the first picture that shows it, for the page's
  // own measurements (window.quillfenTimings).
  const timings = [];
  window.quillfenTimings = timings;
  let edits = []; // performance.now() of the edits not yet shown
  let loadingEdits = [];
  let shown = sourceKey({ src: picture.getAttribute("src"), srcset: picture.getAttribute("srcset") });
  let loader = null; // the picture in flight, loaded aside so a failure never shows
  let loadingKey = "";
  let failures = 0;
  let retryTimer = 0;
  window.quillfenLoading = () => loader !== null;

  const stale = (on) => figure.classList.toggle("stale", on);
  const overMessage = (over) =>
    `文字太长了，服务器收不下：请再删掉 ${over} 个字。你写的字都还在，图片先显示上一张。`;

  const request = () => {
    if (loader !== null)
      return; // the newest texts are asked for once this load ends
    clearTimeout(retryTimer);
    retryTimer = 0;
    const over = charactersOver();
    if (over > 0) {
      edits = [];
      stale(true);
      sayNote(overMessage(over), "limit");
      return;
    }
    unsayNote("limit");
    const wanted = sources();
    const key = sourceKey(wanted);
    if (key === shown) {
      // Back to the picture on show: nothing to load, nothing wrong.
      edits = [];
      failures = 0;
      stale(false);
      unsayNote("picture");
      return;
    }
    loader = new Image();
    loader.sizes = picture.sizes;
    loader.addEventListener("load", () => settle(true, wanted));
    loader.addEventListener("error", () => settle(false, wanted));
    loadingKey = key;
    loadingEdits = edits;
    edits = [];
    loader.srcset = wanted.srcset;
    loader.src = wanted.src;
  };

  const retryLater = () => {
    const pause = Math.min(30000, 500 * 2 ** Math.min(failures - 1, 10));
    retryTimer = setTimeout(request, Math.min(30000, pause * (0.8 + 0.4 * Math.random())));
  };

  const settle = (loaded, wanted) => {
    const done = performance.now();
    loader = null;
    if (loaded) {
      for (const at of loadingEdits)
        timings.push(done - at);
      // From the memory cache: the same candidate, shown at once.
      picture.srcset = wanted.srcset;
      picture.src = wanted.src;
      picture.alt = describe();
      shown = loadingKey;
      failures = 0;
      figure.classList.remove("missing");
      stale(false);
      unsayNote("picture");
      adoptScale();
    } else {
      edits = loadingEdits.concat(edits); // shown later, with the next picture
      ++failures;
      stale(true);
      if (noteKind !== "limit")
        sayNote("暂时连不上服务器，图片没有更新。恢复后会自动更新，你写的字都还在。", "picture");
    }
    loadingEdits = [];
    loadingKey = "";
    if (loaded || edits.length > 0 && sourceKey(sources()) !== sourceKey(wanted))
      request(); // newer texts: at once
    else
      retryLater();
  };

  // The page's own first picture, if it failed: an empty frame instead of a broken-image icon,
  // and asked for again like any other.
  picture.addEventListener("error", () => {
    if (loader !== null || retryTimer !== 0)
      return;
    shown = "";
    ++failures;
    figure.classList.add("missing");
    stale(true);
    sayNote("暂时连不上服务器，图片没有生成。恢复后会自动显示。", "picture");
    retryLater();
  });
  if (picture.complete && picture.naturalWidth === 0 && picture.getAttribute("src"))
    picture.dispatchEvent(new Event("error"));

  const retryNow = () => {
    if (retryTimer !== 0)
      request();
  };
  window.addEventListener("online", retryNow);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "visible")
      retryNow();
  });

  // --- the address ---
  // Over the limit, the texts go after '#', which the browser keeps and never sends: a reload
  // still opens the page, with the texts, and says what is too long.
  const pageAddress = (t = texts()) => {
    const query = new URLSearchParams(t).toString();
    if (lineLength(`/?${query}`) <= maxRequestLine)
      return `/?${query}`;
    return `/?${new URLSearchParams({ engine: t.engine })}#` +
      new URLSearchParams({ term: t.term, words: t.words });
  };
  let addressTimer = 0;
  const followAddress = () => {
    clearTimeout(addressTimer);
    addressTimer = 0;
    const address = pageAddress();
    if (address !== location.pathname + location.search + location.hash)
      history.replaceState(null, "", address);
  };
  // Not on every keystroke: a browser ignores replaceState past a rate (Chrome: 200 in 10 s).
  const followSoon = () => {
    clearTimeout(addressTimer);
    addressTimer = setTimeout(followAddress, 300);
  };
  window.addEventListener("pagehide", followAddress);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden")
      followAddress();
  });

  // --- hints about the texts ---
  // Whether the term fits the search box is the server's to say: it measures with the strip's
  // own font.
  let fitTimer = 0;
  let fitting = false;
  let fitAgain = false;
  const checkFit = async () => {
    if (fitting) {
      fitAgain = true;
      return;
    }
    const asked = { engine: engine(), term: term.value };
    const target = `/term-fit?${new URLSearchParams(asked)}`;
    if (lineLength(target) > maxRequestLine)
      return;
    fitting = true;
    try {
      const answer = await fetch(target);
      if (answer.ok) {
        const fit = await answer.json();
        if (asked.engine === engine() && asked.term === term.value)
          boxHint.hidden = fit.fits !== false;
      }
    } catch {
      // No hint then; the picture shows it anyway.
    }
    fitting = false;
    if (fitAgain) {
      fitAgain = false;
      checkFit();
    }
  };
  const checkFitSoon = () => {
    clearTimeout(fitTimer);
    fitTimer = setTimeout(checkFit, 300);
  };

  const textsChanged = () => {
    // What was said about the last texts no longer holds.
    say("");
    linkBox.hidden = true;
    halfWidth.hidden = !words.value.includes("\u3000");
    followSoon();
    checkFitSoon();
    request();
  };

  const edited = (event) => {
    // An input method's composition shows when it is committed, not letter by letter.
    if (event.isComposing)
      return;
    edits.push(event.timeStamp || performance.now());
    textsChanged();
  };
  for (const field of [term, words]) {
    field.addEventListener("input", edited);
    field.addEventListener("compositionend", edited);
  }
  form.addEventListener("change", (event) => {
    if (event.target.name === "engine")
      edited(event);
  });
  // The picture is live; Enter in a field has nothing left to submit.
  form.addEventListener("submit", (event) => event.preventDefault());

  halfWidth.addEventListener("click", () => {
    words.value = words.value.replace(/\u3000/g, " ");
    edits.push(performance.now());
    textsChanged();
    words.focus();
  });

  // 换一个例子: the next of the ready jokes, after the one on show (or the first).
  another.addEventListener("click", () => {
    const at = examples.findIndex((e) => e.term === term.value && e.words === words.value);
    const next = examples[(at + 1) % examples.length];
    const radio = form.querySelector(`input[name=engine][value="${CSS.escape(next.engine)}"]`);
    if (radio)
      radio.checked = true;
    term.value = next.term;
    words.value = next.words;
    edits.push(performance.now());
    textsChanged();
  });

  // --- sharing ---
  // Copy, download and share at the scale the screen shows, at most 2x, until the user picks one.
  let sizeChosen = false;
  size.addEventListener("change", () => (sizeChosen = true));
  const adoptScale = () => {
    if (sizeChosen)
      return;
    const scale = Number(new URL(picture.currentSrc || picture.src, location.href)
      .searchParams.get("scale")) || 1;
    size.value = String(Math.min(2, scale));
  };
  picture.addEventListener("load", adoptScale);
  if (picture.complete)
    adoptScale();

  // A file name from the texts: what a person would call it, without characters that file
  // systems refuse.
  const fileName = (kind, scale) => {
    const name = `${term.value} ${words.value}`.trim().replace(/[\\/:*?"<>|\u0000-\u001f]+/g, " ")
      .replace(/\s+/g, " ").slice(0, 80).trim();
    return `${name || engineName()}${scale > 1 ? `@${scale}x` : ""}.${kind}`;
  };

  // The texts are too long for any picture: every action says so, and how many to remove.
  const refuseOverLong = (what) => {
    const over = charactersOver();
    if (over === 0)
      return false;
    say(`文字太长，无法${what}：请先删掉 ${over} 个字。`, true);
    return true;
  };

  const fetchPicture = async (kind, scale) => {
    const answer = await fetch(pictureUrl(kind, scale));
    if (!answer.ok)
      throw new Error(`HTTP ${answer.status}`);
    return answer.blob();
  };

  const clipboardRefusal = (error) => {
    if (!window.isSecureContext)
      return "此页面不是通过 HTTPS 打开的，浏览器不允许在这里使用剪贴板。";
    if (error && error.name === "NotAllowedError")
      return "浏览器不允许此页面使用剪贴板。";
    if (error && error.name === "TypeError")
      return "连不上服务器。";
    return "此浏览器不支持从网页复制图片。";
  };

  // A picture on the clipboard needs a secure page (HTTPS, or this computer's own address).
  const copyPicture = $("copy-picture");
  copyPicture.hidden = !(window.isSecureContext && navigator.clipboard && window.ClipboardItem);
  copyPicture.addEventListener("click", async () => {
    if (refuseOverLong("复制图片"))
      return;
    if (!navigator.clipboard || !window.ClipboardItem) {
      say(`无法复制图片：${clipboardRefusal()}可以长按或右键点击图片复制。`, true);
      return;
    }
    try {
      // The picture is asked for while the click still counts as the user's, and written as
      // soon as it arrives.
      const png = fetchPicture("png", Number(size.value));
      await navigator.clipboard.write([new ClipboardItem({ "image/png": png })]);
      say("已复制图片，可以粘贴到聊天窗口。");
    } catch (error) {
      say(`无法复制图片：${clipboardRefusal(error)}可以长按或右键点击图片复制。`, true);
    }
  });

  // The PNG itself, through the system's share sheet (WeChat, QQ, Telegram), where the browser
  // can share files; elsewhere a hint says how to keep the picture.
  const shareFile = $("share-file");
  const canShareFiles = (() => {
    try {
      return !!navigator.canShare &&
        navigator.canShare({ files: [new File([""], "q.png", { type: "image/png" })] });
    } catch {
      return false;
    }
  })();
  shareFile.hidden = !canShareFiles;
  const pressHint = $("press-hint");
  pressHint.hidden = canShareFiles;
  if (!matchMedia("(pointer: coarse)").matches)
    pressHint.textContent = "也可以右键点击图片，复制或另存为。";
  shareFile.addEventListener("click", async () => {
    if (refuseOverLong("分享"))
      return;
    const scale = Number(size.value);
    try {
      const file = new File([await fetchPicture("png", scale)], fileName("png", scale),
        { type: "image/png" });
      await navigator.share({ files: [file], title: document.title });
      say("");
    } catch (error) {
      if (error && error.name === "AbortError")
        return; // the user closed the share sheet
      say(`无法分享：${error && error.name === "TypeError" ? "连不上服务器。" :
        "浏览器拒绝了。"}可以长按图片保存或转发。`, true);
    }
  });

  $("download").addEventListener("click", async () => {
    if (refuseOverLong("下载"))
      return;
    const kind = format.value;
    const scale = Number(size.value);
    const name = fileName(kind, scale);
    try {
      // Fetched first, so that a failure is said here instead of a download that never comes.
      const address = URL.createObjectURL(await fetchPicture(kind, scale));
      const anchor = document.createElement("a");
      anchor.href = address;
      anchor.download = name;
      document.body.append(anchor);
      anchor.click();
      anchor.remove();
      setTimeout(() => URL.revokeObjectURL(address), 60000);
      say(`正在下载 ${name}`);
    } catch (error) {
      say(`无法下载图片：${error && error.name === "TypeError" ? "连不上服务器" : error.message}，请稍后再试。`,
        true);
    }
  });

  // 复制链接: the page's address, which opens the joke ready to remix; 复制图片地址: the
  // picture's own, for chats that want a bare picture.
  const copyText = async (address, label, done, what) => {
    link.value = address;
    linkLabel.textContent = label;
    try {
      if (!navigator.clipboard)
        throw new Error("no clipboard");
      await navigator.clipboard.writeText(address);
      linkBox.hidden = true;
      say(done);
    } catch (error) {
      // The address stays on the page, selected, to copy by hand.
      linkBox.hidden = false;
      link.focus();
      link.select();
      say(`无法自动复制${what}：${clipboardRefusal(error)}已显示在下面，可以手动复制。`, true);
    }
  };
  $("copy-link").addEventListener("click", () => {
    followAddress();
    copyText(new URL(pageAddress(), location.href).href, "链接：",
      "已复制链接：朋友打开就能看到这张图，也能接着改。", "链接");
  });
  $("copy-picture-link").addEventListener("click", () => {
    if (refuseOverLong("复制图片地址"))
      return;
    copyText(new URL(pictureUrl("png", Number(size.value)), location.href).href, "图片地址：",
      "已复制图片地址，可以发到聊天里。", "图片地址");
  });

  // --- the start ---
  // Texts after '#': an address the page made for texts too long for a request.
  if (location.hash.length > 1) {
    const kept = new URLSearchParams(location.hash.slice(1));
    if (kept.has("term"))
      term.value = kept.get("term");
    if (kept.has("words"))
      words.value = kept.get("words");
    if (kept.has("term") || kept.has("words"))
      textsChanged();
  }
  // What the server said under the picture, about texts too long for a request: the script's
  // own message replaces it.
  if (!note.hidden)
    noteKind = "limit";
  if (form.dataset.refused && charactersOver() === 0) {
    // The server could not read the texts of the address at all.
    stale(true);
    sayNote("这个地址太长了，服务器收不下，里面的字没能带过来。请换一段短一些的文字。", "limit");
  } else if (charactersOver() > 0 || figure.classList.contains("stale")) {
    // Texts too long for any picture (the server showed another picture): said, and the
    // address moved to the form a reload can take.
    request();
    followAddress();
  }
  halfWidth.hidden = !words.value.includes("\u3000");
})();
