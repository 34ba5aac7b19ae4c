/*
 * The page's localisation engine: the locale registry, tag matching, a parser and renderer
 * for the message syntax of the catalogues (values, number/date/time arguments, plural and
 * select choices, the rich-text tags b and link), formatting in the active locale, and the
 * document pass over data-i18n / data-i18n-attr.
 *
 * A classic script with no dependencies. It publishes the global I18N; under Node (tests)
 * it is also the module's export. It uses no eval and no Function constructor (the page's
 * content security policy refuses them) and touches the document only in use and applyDom.
 */
"use strict";

var I18N = (function () {
  var LOCALES = Object.freeze([
    Object.freeze({ code: "en", name: "English", dir: "ltr" }),
    Object.freeze({ code: "tr", name: "Türkçe", dir: "ltr" }),
    Object.freeze({ code: "es", name: "Español", dir: "ltr" }),
    Object.freeze({ code: "pt-BR", name: "Português (Brasil)", dir: "ltr" }),
    Object.freeze({ code: "fr", name: "Français", dir: "ltr" }),
    Object.freeze({ code: "de", name: "Deutsch", dir: "ltr" }),
    Object.freeze({ code: "zh-CN", name: "简体中文", dir: "ltr" }),
    Object.freeze({ code: "ja", name: "日本語", dir: "ltr" }),
    Object.freeze({ code: "ko", name: "한국어", dir: "ltr" }),
    Object.freeze({ code: "hi", name: "हिन्दी", dir: "ltr" }),
    Object.freeze({ code: "id", name: "Bahasa Indonesia", dir: "ltr" }),
    Object.freeze({ code: "ar", name: "العربية", dir: "rtl" }),
  ]);
  var DEFAULT = "en";
  var TAGS = Object.freeze(["b", "link"]);
  var TYPES = Object.freeze(["number", "date", "time", "plural", "select"]);
  var ATTRS = Object.freeze(["aria-label", "title", "alt", "placeholder"]);
  var DASH = "—";
  var NONE = { none: true }; // cache marker: the key has no usable message

  var hasOwn = function (obj, key) {
    return Object.prototype.hasOwnProperty.call(obj, key);
  };

  // Unicode White_Space, the same set the host trims with (String.prototype.trim differs
  // in U+0085 and U+FEFF).
  var WS = "\\t\\n\\v\\f\\r \\u0085\\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029\\u202f\\u205f\\u3000";
  var TRIM_RE = new RegExp("^[" + WS + "]+|[" + WS + "]+$", "g");
  var WS_RE = new RegExp("[" + WS + "]");
  var isSpace = function (ch) {
    return ch !== undefined && WS_RE.test(ch);
  };

  // ---- Locale registry and matching -------------------------------------------------

  var TAG_SHAPE = /^[A-Za-z]{2,3}(?:[-_][A-Za-z0-9]{1,8})*$/;
  var primary = function (tag) {
    var i = tag.indexOf("-");
    return (i < 0 ? tag : tag.slice(0, i)).toLowerCase();
  };

  function match(tags) {
    var list;
    if (tags === undefined || tags === null) list = [];
    else if (typeof tags === "string") list = [tags];
    else if (Array.isArray(tags)) list = tags;
    else if (typeof tags === "object" && typeof tags[Symbol.iterator] === "function") list = Array.from(tags);
    else list = [tags];
    for (var i = 0; i < list.length; i++) {
      var entry = list[i];
      if (typeof entry !== "string") continue;
      var tag = entry.replace(TRIM_RE, "");
      if (!TAG_SHAPE.test(tag)) continue;
      tag = tag.replace(/_/g, "-").toLowerCase();
      var j;
      for (j = 0; j < LOCALES.length; j++) {
        if (LOCALES[j].code.toLowerCase() === tag) return LOCALES[j].code;
      }
      var p = primary(tag);
      for (j = 0; j < LOCALES.length; j++) {
        if (primary(LOCALES[j].code) === p) return LOCALES[j].code;
      }
    }
    return null;
  }

  function resolve(tag) {
    var code = match(tag);
    return code === null ? DEFAULT : code;
  }

  function info(code) {
    for (var i = 0; i < LOCALES.length; i++) {
      if (LOCALES[i].code === code) return LOCALES[i];
    }
    return LOCALES[0];
  }

  // ---- Catalogues ---------------------------------------------------------------------

  var isGroup = function (v) {
    return v !== null && typeof v === "object" && !Array.isArray(v);
  };

  // Own data properties only, so that a member named "__proto__" stays a member.
  var put = function (obj, key, value) {
    Object.defineProperty(obj, key, { value: value, enumerable: true, writable: true, configurable: true });
  };

  // Depth-first, in member order; iterative so that a hostile nesting depth cannot overflow
  // the stack. A Map: one set per message, where own properties would each cost a
  // property definition.
  function flatMap(catalogue) {
    var out = new Map();
    if (!isGroup(catalogue)) return out;
    var stack = [{ obj: catalogue, keys: Object.keys(catalogue), i: 0, prefix: "" }];
    while (stack.length > 0) {
      var top = stack[stack.length - 1];
      if (top.i >= top.keys.length) {
        stack.pop();
        continue;
      }
      var name = top.keys[top.i++];
      var key = top.prefix === "" ? name : top.prefix + "." + name;
      var value = top.obj[name];
      if (isGroup(value)) stack.push({ obj: value, keys: Object.keys(value), i: 0, prefix: key });
      else out.set(key, value);
    }
    return out;
  }

  // The flattened form as an object.
  function flatten(catalogue) {
    var out = {};
    flatMap(catalogue).forEach(function (value, key) {
      put(out, key, value);
    });
    return out;
  }

  // ---- Message parser ---------------------------------------------------------------------
  //
  // Nodes: { type: "text", value } | { type: "arg", name, format, style }
  //      | { type: "plural" | "select", name, options } (options: key -> node list,
  //        no prototype) | { type: "hash" } | { type: "tag", name, children }.
  // A syntax error is thrown as a SyntaxError whose message is the reason, the position
  // (counted from 0) and the message as a JSON string.

  var NAME_CH = /[A-Za-z0-9_]/;
  var CLOSERS = { "</b>": "b", "</link>": "link" };

  function parse(message) {
    var src = String(message);
    var pos = 0;

    var fail = function (reason, at) {
      throw new SyntaxError(reason + " at " + at + " in " + JSON.stringify(src));
    };
    var skipSpace = function () {
      while (pos < src.length && isSpace(src[pos])) pos++;
    };
    var word = function () {
      var start = pos;
      while (pos < src.length && NAME_CH.test(src[pos])) pos++;
      return src.slice(start, pos);
    };
    var tagAt = function (i) {
      if (src.startsWith("<b>", i)) return "<b>";
      if (src.startsWith("<link>", i)) return "<link>";
      if (src.startsWith("</b>", i)) return "</b>";
      if (src.startsWith("</link>", i)) return "</link>";
      return null;
    };

    // Reads nodes until `end` ("}" for an option body, "</b>" / "</link>" for a tag, null
    // for the whole message). `hashes`: "#" is the number mark here.
    function nodeList(end, hashes) {
      var nodes = [];
      var text = "";
      var flush = function () {
        if (text !== "") nodes.push({ type: "text", value: text });
        text = "";
      };
      while (pos < src.length) {
        var ch = src[pos];
        if (ch === "'") {
          var next = src[pos + 1];
          if (next === "'") {
            text += "'";
            pos += 2;
          } else if (next === "{" || next === "}" || next === "<" || (hashes && next === "#")) {
            var close = src.indexOf("'", pos + 1);
            if (close < 0) fail("unterminated quote", pos);
            text += src.slice(pos + 1, close);
            pos = close + 1;
          } else {
            text += ch;
            pos++;
          }
        } else if (ch === "{") {
          flush();
          nodes.push(argument(hashes));
        } else if (ch === "}") {
          if (end === "}") {
            flush();
            return nodes;
          }
          fail("unexpected }", pos);
        } else if (ch === "#" && hashes) {
          flush();
          nodes.push({ type: "hash" });
          pos++;
        } else if (ch === "<" && tagAt(pos) !== null) {
          var tag = tagAt(pos);
          if (hasOwn(CLOSERS, tag)) {
            if (tag !== end) fail("unexpected " + tag, pos);
            flush();
            pos += tag.length;
            return nodes;
          }
          flush();
          pos += tag.length;
          var name = tag.slice(1, -1);
          nodes.push({ type: "tag", name: name, children: nodeList("</" + name + ">", hashes) });
        } else {
          text += ch;
          pos++;
        }
      }
      if (end !== null) fail("missing " + end, pos);
      flush();
      return nodes;
    }

    // Reads one argument; `pos` is at its "{".
    function argument(hashes) {
      var open = pos;
      pos++;
      skipSpace();
      var name = word();
      if (name === "") fail("expected a name", pos);
      skipSpace();
      if (src[pos] === "}") {
        pos++;
        return { type: "arg", name: name, format: null, style: null };
      }
      if (src[pos] !== ",") fail("expected , or }", pos);
      pos++;
      skipSpace();
      var typeAt = pos;
      var type = word();
      if (type === "") fail("expected a name", pos);
      if (TYPES.indexOf(type) < 0) fail("unknown type " + type, typeAt);
      skipSpace();

      if (type === "number" || type === "date" || type === "time") {
        var style = null;
        if (src[pos] === ",") {
          pos++;
          skipSpace();
          var styleAt = pos;
          style = word();
          if (style === "") fail("expected a name", pos);
          if (type === "number" && style !== "percent" && style !== "integer") {
            fail("unknown number style " + style, styleAt);
          }
          if (type !== "number") style = null; // accepted and ignored
          skipSpace();
        }
        if (src[pos] !== "}") fail("expected }", pos);
        pos++;
        return { type: "arg", name: name, format: type, style: style };
      }

      if (src[pos] !== ",") fail("expected ,", pos);
      pos++;
      var options = Object.create(null);
      var bodyHashes = type === "plural" ? true : hashes;
      for (;;) {
        skipSpace();
        if (pos >= src.length) fail("missing }", pos);
        if (src[pos] === "}") {
          pos++;
          break;
        }
        var keyAt = pos;
        var key;
        if (src[pos] === "=") {
          pos++;
          var digits = word();
          if (!/^[0-9]+$/.test(digits)) fail("bad exact value", keyAt);
          key = "=" + digits;
        } else {
          key = word();
          if (key === "") fail("expected a name", pos);
        }
        if (key in options) fail("duplicate option " + key, keyAt);
        skipSpace();
        if (src[pos] !== "{") fail("expected {", pos);
        pos++;
        options[key] = nodeList("}", bodyHashes);
        pos++; // the option's "}"
      }
      if (!("other" in options)) fail(type + " without other", open);
      return { type: type, name: name, options: options };
    }

    return nodeList(null, false);
  }

  // ---- Formatting -------------------------------------------------------------------------

  var formatters = new Map(); // kind, locale and options -> Intl object, for the page's life
  function cached(kind, locale, options, make) {
    var id = kind + "\u0000" + locale + "\u0000" + JSON.stringify(options || null);
    var f = formatters.get(id);
    if (f === undefined) {
      f = make();
      formatters.set(id, f);
    }
    return f;
  }

  var toNumber = function (value) {
    if (typeof value === "number") return value;
    if (value === null || value === undefined || value === "") return NaN;
    try {
      return Number(value);
    } catch (e) {
      return NaN; // a Symbol, or an object whose conversion throws
    }
  };

  // A text that names a calendar day without a time of day ("2026-11-17"). The web view
  // would read it as midnight UTC and show the day before west of UTC; such a day is shown
  // as itself, formatted in UTC, in every time zone.
  var BARE_DAY = /^(\d{4})-(\d{2})-(\d{2})$/;

  // -> { date, utc } or null when the value is no usable date.
  function toDate(value) {
    var d;
    if (value instanceof Date) d = new Date(value.getTime());
    else if (typeof value === "number") d = new Date(value);
    else if (typeof value === "string" && value !== "") {
      var m = BARE_DAY.exec(value);
      if (m) {
        var y = +m[1];
        var mo = +m[2] - 1;
        var day = +m[3];
        d = new Date(Date.UTC(2000, mo, day));
        d.setUTCFullYear(y);
        if (d.getUTCFullYear() !== y || d.getUTCMonth() !== mo || d.getUTCDate() !== day) return null;
        return { date: d, utc: true };
      }
      d = new Date(value);
    } else return null;
    if (isNaN(d.getTime())) return null;
    return { date: d, utc: false };
  }

  var DATE_DEFAULT = { year: "numeric", month: "short", day: "numeric" };
  var TIME_DEFAULT = { hour: "2-digit", minute: "2-digit" };

  function localeString(method, locale, value, options) {
    var p = toDate(value);
    if (p === null) return DASH;
    var opts = Object.assign({}, options);
    if (p.utc) opts.timeZone = "UTC";
    try {
      return p.date[method](locale, opts);
    } catch (e) {
      return DASH; // options the web view refuses
    }
  }

  // Every language writes its numbers, dates and times in Latin digits, as the money amounts
  // are: one card never mixes two digit styles, and every engine picks the same ones (their
  // defaults for Arabic differ).
  var DIGITS = "-u-nu-latn";

  function makeFormat(locale) {
    var tag = locale + DIGITS;
    return Object.freeze({
      number: function (value, options) {
        var n = toNumber(value);
        if (!isFinite(n)) return DASH;
        var opts = options || {};
        var nf;
        try {
          nf = cached("number", locale, opts, function () {
            return new Intl.NumberFormat(tag, opts);
          });
        } catch (e) {
          nf = cached("number", locale, {}, function () {
            return new Intl.NumberFormat(tag); // options the web view refuses
          });
        }
        return nf.format(n);
      },
      date: function (value, options) {
        return localeString("toLocaleDateString", tag, value, options || DATE_DEFAULT);
      },
      time: function (value) {
        return localeString("toLocaleTimeString", tag, value, TIME_DEFAULT);
      },
      relative: function (value, unit) {
        var n = toNumber(value);
        if (!isFinite(n)) return DASH;
        try {
          return cached("relative", locale, null, function () {
            return new Intl.RelativeTimeFormat(tag, { numeric: "auto" });
          }).format(n, unit);
        } catch (e) {
          return DASH; // a unit the web view does not know
        }
      },
      weekday: function (i) {
        var n = Math.trunc(toNumber(i));
        if (!isFinite(n)) return DASH;
        var k = ((n % 7) + 7) % 7;
        // 1 January 2024 was a Monday: day bit 0.
        return cached("weekday", locale, null, function () {
          return new Intl.DateTimeFormat(tag, { weekday: "short", timeZone: "UTC" });
        }).format(new Date(Date.UTC(2024, 0, 1 + k)));
      },
      list: function (items) {
        var list = [];
        try {
          list = Array.isArray(items) ? items : items == null ? [] : Array.from(items);
        } catch (e) {
          list = []; // not a list
        }
        return cached("list", locale, null, function () {
          return new Intl.ListFormat(tag, { style: "long", type: "conjunction" });
        }).format(list.map(function (x) {
          return String(x);
        }));
      },
    });
  }

  function pluralCategory(locale, n) {
    if (!isFinite(n)) return "other";
    return cached("plural", locale, null, function () {
      return new Intl.PluralRules(locale);
    }).select(n);
  }

  // ---- Rendering --------------------------------------------------------------------------

  var ESCAPES = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };
  var escapeHtml = function (s) {
    return String(s).replace(/[&<>"']/g, function (c) {
      return ESCAPES[c];
    });
  };

  var NUMBER_STYLES = {
    percent: { style: "percent", maximumFractionDigits: 0 },
    integer: { maximumFractionDigits: 0 },
  };

  // One walk over the nodes. `ctx`: locale, fmt, values, html, tags.
  function render(nodes, ctx, hash) {
    var out = "";
    for (var i = 0; i < nodes.length; i++) {
      var node = nodes[i];
      switch (node.type) {
        case "text":
          out += ctx.html ? escapeHtml(node.value) : node.value;
          break;
        case "hash":
          out += piece(ctx, ctx.fmt.number(hash));
          break;
        case "arg":
          out += piece(ctx, argText(node, ctx));
          break;
        case "plural": {
          var raw = present(ctx.values, node.name) ? ctx.values[node.name] : undefined;
          var n = raw === undefined ? NaN : toNumber(raw);
          var exact = "=" + String(n);
          var body = node.options[exact];
          if (body === undefined) body = node.options[pluralCategory(ctx.locale, n)];
          if (body === undefined) body = node.options.other;
          out += render(body, ctx, n);
          break;
        }
        case "select": {
          var v = present(ctx.values, node.name) ? ctx.values[node.name] : null;
          var key = v === null ? "other" : String(v);
          var chosen = key in node.options ? node.options[key] : node.options.other;
          out += render(chosen, ctx, hash);
          break;
        }
        case "tag": {
          var inner = render(node.children, ctx, hash);
          if (ctx.html && ctx.tags && hasOwn(ctx.tags, node.name) && typeof ctx.tags[node.name] === "function") {
            out += String(ctx.tags[node.name](inner));
          } else {
            out += inner;
          }
          break;
        }
      }
    }
    return out;
  }

  var present = function (values, name) {
    return hasOwn(values, name) && values[name] !== undefined;
  };
  var piece = function (ctx, text) {
    return ctx.html ? escapeHtml(text) : text;
  };

  function argText(node, ctx) {
    if (!present(ctx.values, node.name)) return "{" + node.name + "}";
    var v = ctx.values[node.name];
    if (v === null) return DASH;
    if (node.format === "number") return ctx.fmt.number(v, NUMBER_STYLES[node.style]);
    if (node.format === "date") return ctx.fmt.date(v);
    if (node.format === "time") return ctx.fmt.time(v);
    return String(v);
  }

  // ---- Catalogue objects and the active catalogue -------------------------------------------

  function create(code, catalogue, fallback) {
    var locale = resolve(code);
    var dir = info(locale).dir;
    var own = flatMap(catalogue);
    var base = fallback === catalogue ? own : flatMap(fallback); // English is both at once
    var cache = new Map();
    var fmt = makeFormat(locale);

    var usable = function (flat, key) {
      var text = flat.get(key);
      if (typeof text !== "string" || text === "") return null;
      try {
        return parse(text);
      } catch (e) {
        return null; // a broken message is treated as missing
      }
    };
    var message = function (key) {
      var k = String(key);
      var m = cache.get(k);
      if (m === undefined) {
        m = usable(own, k) || usable(base, k) || NONE;
        cache.set(k, m);
      }
      return m === NONE ? null : m;
    };
    var valuesOf = function (values) {
      return values !== null && typeof values === "object" ? values : {};
    };

    return Object.freeze({
      locale: locale,
      dir: dir,
      fmt: fmt,
      has: function (key) {
        return message(key) !== null;
      },
      t: function (key, values) {
        var m = message(key);
        if (m === null) return String(key);
        return render(m, { locale: locale, fmt: fmt, values: valuesOf(values), html: false, tags: null }, NaN);
      },
      rich: function (key, values, tags) {
        var m = message(key);
        if (m === null) return escapeHtml(String(key));
        var t = tags !== null && typeof tags === "object" ? tags : null;
        return render(m, { locale: locale, fmt: fmt, values: valuesOf(values), html: true, tags: t }, NaN);
      },
    });
  }

  var active = create(DEFAULT, {}, {});

  var rootElement = function () {
    return typeof document !== "undefined" && document && document.documentElement ? document.documentElement : null;
  };

  function use(code, catalogue, fallback) {
    active = create(code, catalogue, fallback);
    var root = rootElement();
    if (root) {
      root.setAttribute("lang", active.locale);
      root.setAttribute("dir", active.dir);
    }
    return active.locale;
  }

  function applyDom(root) {
    var scope = root || (typeof document !== "undefined" ? document : null);
    if (!scope || typeof scope.querySelectorAll !== "function") return;
    var withSelf = function (selector) {
      var found = Array.prototype.slice.call(scope.querySelectorAll(selector));
      if (typeof scope.matches === "function" && scope.matches(selector)) found.unshift(scope);
      return found;
    };
    // Only what differs is written: a text or attribute set again to the same value would
    // still make the browser lay the page out anew before its next frame.
    withSelf("[data-i18n]").forEach(function (el) {
      var text = active.t(el.getAttribute("data-i18n"));
      if (el.textContent !== text) el.textContent = text;
    });
    withSelf("[data-i18n-attr]").forEach(function (el) {
      el.getAttribute("data-i18n-attr").split(";").forEach(function (pair) {
        var i = pair.indexOf(":");
        if (i < 0) return;
        var attr = pair.slice(0, i).replace(TRIM_RE, "");
        var key = pair.slice(i + 1).replace(TRIM_RE, "");
        if (ATTRS.indexOf(attr) < 0 || key === "") return;
        var value = active.t(key);
        if (el.getAttribute(attr) !== value) el.setAttribute(attr, value);
      });
    });
  }

  // Builds ahead the number formatter of the locale that `tag` resolves to, the one nearly
  // every view uses, so that its cost (the first of a run loads the number data) falls
  // outside a redraw. Formatters are kept for the page's life: a later call costs nothing.
  function prepare(tag) {
    makeFormat(resolve(tag)).number(0);
  }

  // Delegates to whatever catalogue is active at the moment of the call.
  var fmt = Object.freeze({
    number: function (value, options) {
      return active.fmt.number(value, options);
    },
    date: function (value, options) {
      return active.fmt.date(value, options);
    },
    time: function (value) {
      return active.fmt.time(value);
    },
    relative: function (value, unit) {
      return active.fmt.relative(value, unit);
    },
    weekday: function (i) {
      return active.fmt.weekday(i);
    },
    list: function (items) {
      return active.fmt.list(items);
    },
  });

  return Object.freeze({
    LOCALES: LOCALES,
    DEFAULT: DEFAULT,
    TAGS: TAGS,
    TYPES: TYPES,
    ATTRS: ATTRS,
    match: match,
    resolve: resolve,
    info: info,
    flatten: flatten,
    parse: parse,
    create: create,
    use: use,
    applyDom: applyDom,
    prepare: prepare,
    t: function (key, values) {
      return active.t(key, values);
    },
    rich: function (key, values, tags) {
      return active.rich(key, values, tags);
    },
    locale: function () {
      return active.locale;
    },
    dir: function () {
      return active.dir;
    },
    fmt: fmt,
  });
})();

// Published explicitly too, so that the global exists however the script is run.
globalThis.I18N = I18N;
if (typeof module === "object" && module && module.exports) module.exports = I18N;
