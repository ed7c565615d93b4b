// The page's live strip: every edit asks for the picture of the texts as they are now. One
// picture is in flight at a time and the newest texts win, so fast typing never queues stale
// pictures. The page's own address follows the texts, so a link reopens the same strip.
"use strict";

(() => {
  const form = document.getElementById("form");
  const picture = document.getElementById("strip");
  const term = document.getElementById("term");
  const words = document.getElementById("words");
  const format = document.getElementById("format");
  const size = document.getElementById("size");
  const status = document.getElementById("status");
  const linkBox = document.getElementById("link-box");
  const link = document.getElementById("link");

  document.documentElement.classList.add("js");
  document.getElementById("share").hidden = false;

  const chosen = () => form.querySelector("input[name=engine]:checked");
  const engine = () => chosen()?.value || "baidu";
  // The engine's name as its radio button shows it (百度, 谷歌).
  const engineName = () => chosen()?.parentElement.textContent.trim() || "";

  // The picture of the texts as they are now; at a scale above 1, that many times as large and
  // as sharp, for screens with more pixels than the page has.
  const pictureUrl = (kind, scale = 1) =>
    `/${engine()}.${kind}?term=${encodeURIComponent(term.value)}` +
    `&words=${encodeURIComponent(words.value)}${scale > 1 ? `&scale=${scale}` : ""}`;
  // The screen's choice among 1x, 2x and 3x is the browser's, as srcset leaves it.
  const sources = () => ({
    src: pictureUrl("png"),
    srcset: `${pictureUrl("png", 2)} 2x, ${pictureUrl("png", 3)} 3x`,
  });
  const sourceKey = (s) => `${s.src} ${s.srcset}`;

  const describe = () =>
    `${engineName()}搜索结果图片：搜索词“${term.value}”，你要找的是不是“${words.value}”`;

  // The time from each edit to the load of the first picture that shows it, for the page's
  // own measurements (window.quillfenTimings).
  const timings = [];
  window.quillfenTimings = timings;
  window.quillfenLoading = () => loading !== null;
  let edits = []; // performance.now() of the edits not yet shown
  let shown = sourceKey({ src: picture.getAttribute("src"), srcset: picture.getAttribute("srcset") });
  let loading = null; // the address being loaded, or null
  let loadingEdits = [];

  const request = () => {
    if (loading !== null)
      return; // the newest texts are asked for once this load ends
    const wanted = sources();
    if (sourceKey(wanted) === shown) {
      edits = [];
      return;
    }
    loading = sourceKey(wanted);
    loadingEdits = edits;
    edits = [];
    picture.srcset = wanted.srcset;
    picture.src = wanted.src;
  };

  const settle = (loaded) => {
    const done = performance.now();
    if (loaded) {
      for (const at of loadingEdits)
        timings.push(done - at);
      shown = loading;
      picture.alt = describe();
    } else {
      edits = loadingEdits.concat(edits); // shown later, with the next picture
    }
    loading = null;
    loadingEdits = [];
    request();
  };
  picture.addEventListener("load", () => loading !== null && settle(true));
  picture.addEventListener("error", () => {
    if (loading !== null)
      settle(false);
    say("图片没有生成，请稍后再试。", true);
  });

  const followAddress = () => {
    const query = new URLSearchParams({ engine: engine(), term: term.value, words: words.value });
    history.replaceState(null, "", `/?${query}`);
  };

  const edited = (event) => {
    // An input method's composition shows when it is committed, not letter by letter.
    if (event.isComposing)
      return;
    edits.push(event.timeStamp || performance.now());
    followAddress();
    request();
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

  const say = (text, failed = false) => {
    status.textContent = text;
    status.classList.toggle("failed", failed);
  };

  // A file name from the texts: what a person would call it, without characters that file
  // systems refuse.
  const fileName = (kind, scale) => {
    const name = `${term.value} ${words.value}`.trim().replace(/[\\/:*?"<>|\u0000-\u001f]+/g, " ")
      .replace(/\s+/g, " ").slice(0, 80).trim();
    return `${name || engineName()}${scale > 1 ? `@${scale}x` : ""}.${kind}`;
  };

  const clipboardRefusal = (error) => {
    if (!window.isSecureContext)
      return "此页面不是通过 HTTPS 打开的，浏览器不允许在这里使用剪贴板。";
    if (error && error.name === "NotAllowedError")
      return "浏览器不允许此页面使用剪贴板。";
    return "此浏览器不支持从网页复制图片。";
  };

  document.getElementById("copy-picture").addEventListener("click", async () => {
    if (!navigator.clipboard || !window.ClipboardItem) {
      say(`无法复制图片：${clipboardRefusal()}可以长按或右键点击图片复制。`, true);
      return;
    }
    try {
      // The picture is asked for while the click still counts as the user's, and written as
      // soon as it arrives.
      const png = fetch(pictureUrl("png", Number(size.value))).then((answer) => {
        if (!answer.ok)
          throw new Error(`HTTP ${answer.status}`);
        return answer.blob();
      });
      await navigator.clipboard.write([new ClipboardItem({ "image/png": png })]);
      say("已复制图片，可以粘贴到聊天窗口。");
    } catch (error) {
      say(`无法复制图片：${clipboardRefusal(error)}可以长按或右键点击图片复制。`, true);
    }
  });

  document.getElementById("download").addEventListener("click", () => {
    const kind = format.value;
    const anchor = document.createElement("a");
    const scale = Number(size.value);
    anchor.href = pictureUrl(kind, scale);
    anchor.download = fileName(kind, scale);
    document.body.append(anchor);
    anchor.click();
    anchor.remove();
    say(`正在下载 ${anchor.download}`);
  });

  document.getElementById("copy-link").addEventListener("click", async () => {
    const address = new URL(pictureUrl("png", Number(size.value)), location.href).href;
    link.value = address;
    try {
      if (!navigator.clipboard)
        throw new Error("no clipboard");
      await navigator.clipboard.writeText(address);
      linkBox.hidden = true;
      say("已复制图片链接，可以发到聊天里。");
    } catch (error) {
      // The address stays on the page, selected, to copy by hand.
      linkBox.hidden = false;
      link.focus();
      link.select();
      say(`无法自动复制链接：${clipboardRefusal(error)}链接已显示在下面，可以手动复制。`, true);
    }
  });
})();
