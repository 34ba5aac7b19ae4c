#!/usr/bin/env python3
"""Turns host/config/built_in_config.json (with CMake's build settings filled in) into the
C++ constants of the built-in configuration and the package information.

usage: gen_built_in_config.py CONFIG.json OUT.cpp

Every value is checked here, so that a fault in the data stops the build with a clear text
instead of reaching the program."""

import base64
import binascii
import json
import re

from brenvo_codegen import DataError, cpp_bool, cpp_string, run, write_if_changed

# MainWindowSettings in member order (designated initialisers must follow it).
# kind: str, bool, num, opt_num, opt_str, opt_theme
WINDOW_FIELDS = [
    ("label", "str"), ("create_at_start", "bool"), ("page", "str"), ("title", "str"),
    ("width", "num"), ("height", "num"),
    ("min_width", "opt_num"), ("min_height", "opt_num"),
    ("max_width", "opt_num"), ("max_height", "opt_num"), ("x", "opt_num"), ("y", "opt_num"),
    ("centered", "bool"), ("visible", "bool"), ("resizable", "bool"), ("maximizable", "bool"),
    ("minimizable", "bool"), ("closable", "bool"), ("decorations", "bool"), ("shadow", "bool"),
    ("focused", "bool"), ("focusable", "bool"), ("fullscreen", "bool"), ("maximized", "bool"),
    ("transparent", "bool"), ("always_on_top", "bool"), ("always_on_bottom", "bool"),
    ("visible_on_all_workspaces", "bool"), ("content_protected", "bool"),
    ("skip_taskbar", "bool"), ("drag_drop_enabled", "bool"), ("zoom_hotkeys_enabled", "bool"),
    ("theme", "opt_theme"), ("devtools", "bool"),
    ("user_agent", "opt_str"), ("additional_browser_args", "opt_str"), ("proxy_url", "opt_str"),
    ("background_color", "opt_str"), ("data_folder", "opt_str"),
    ("incognito", "bool"), ("use_https_scheme", "bool"), ("javascript_disabled", "bool"),
    ("browser_extensions_enabled", "bool"),
]
OPTIONAL_KINDS = {"opt_num", "opt_str", "opt_theme"}
LABEL_PATTERN = re.compile(r"^[A-Za-z0-9_/:\-]+$")
CSP_NAME = re.compile(r"^[a-z][a-z-]*$")
RELEASE_VERSION = re.compile(r"^(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)$")


def member(record, key, where, kind):
    if key not in record:
        raise DataError("%s: missing %s" % (where, key))
    value = record[key]
    checks = {
        "str": lambda v: isinstance(v, str),
        "bool": lambda v: isinstance(v, bool),
        "num": lambda v: isinstance(v, (int, float)) and not isinstance(v, bool),
        "list": lambda v: isinstance(v, list),
        "object": lambda v: isinstance(v, dict),
    }
    if not checks[kind](value):
        raise DataError("%s: %s must be of type %s" % (where, key, kind))
    return value


def text(record, key, where, allow_empty=False):
    value = member(record, key, where, "str")
    if not allow_empty and not value.strip():
        raise DataError("%s: %s is empty (is its build setting set?)" % (where, key))
    if re.search(r"@[A-Za-z_][A-Za-z0-9_]*@", value):
        raise DataError("%s: %s holds an unfilled build setting: %s" % (where, key, value))
    return value


def no_unknown_keys(record, known, where):
    unknown = sorted(set(record) - set(known) - {"comment"})
    if unknown:
        raise DataError("%s: unknown settings %s" % (where, ", ".join(unknown)))


def cpp_number(value):
    return repr(float(value))


def window_source(window):
    where = "main_window"
    no_unknown_keys(window, [name for name, _ in WINDOW_FIELDS], where)
    parts = []
    for name, kind in WINDOW_FIELDS:
        if kind in OPTIONAL_KINDS and window.get(name) is None:
            parts.append("    .%s = std::nullopt," % name)  # none
            continue
        if kind == "str":
            value = cpp_string(text(window, name, where))
        elif kind == "bool":
            value = cpp_bool(member(window, name, where, "bool"))
        elif kind in ("num", "opt_num"):
            number = member(window, name, where, "num")
            if number <= 0 and name not in ("x", "y"):
                raise DataError("%s: %s must be positive" % (where, name))
            value = cpp_number(number)
        elif kind == "opt_str":
            value = cpp_string(text(window, name, where))
        elif kind == "opt_theme":
            theme = member(window, name, where, "str")
            if theme not in ("light", "dark"):
                raise DataError("%s: theme must be light, dark or null" % where)
            value = "WindowTheme::" + theme
        parts.append("    .%s = %s," % (name, value))
    label = window["label"]
    if not LABEL_PATTERN.match(label):
        raise DataError("%s: label %r is not a valid window label" % (where, label))
    for low, high in (("min_width", "width"), ("min_height", "height")):
        if window.get(low) is not None and window[low] > window[high]:
            raise DataError("%s: %s is above %s" % (where, low, high))
    if window["page"].startswith("/"):
        raise DataError("%s: page is a table path without the leading /" % where)
    return "constexpr MainWindowSettings kWindows[] = {{\n%s\n}};\n" % "\n".join(parts)


def csp_source(security):
    where = "security"
    no_unknown_keys(security, ["content_security_policy", "freeze_script"], where)
    directives = member(security, "content_security_policy", where, "list")
    if not directives:
        raise DataError("%s: the content security policy is empty" % where)
    seen = set()
    arrays = []
    rows = []
    for i, entry in enumerate(directives):
        if (not isinstance(entry, list) or len(entry) != 2 or not isinstance(entry[0], str)
                or not isinstance(entry[1], list) or not entry[1]):
            raise DataError("%s: directive %d must be [name, [sources…]]" % (where, i))
        name, sources = entry
        if not CSP_NAME.match(name) or name in seen:
            raise DataError("%s: bad or repeated directive %r" % (where, name))
        seen.add(name)
        for source in sources:
            if not isinstance(source, str) or not source or re.search(r"[\s;,]", source):
                raise DataError("%s: bad source %r in %s" % (where, source, name))
        arrays.append("constexpr std::string_view kCsp%d[] = {%s};" %
                      (i, ", ".join(cpp_string(s) for s in sources)))
        rows.append("    {%s, kCsp%d}," % (cpp_string(name), i))
    freeze = text(security, "freeze_script", where)
    return ("\n".join(arrays) + "\nconstexpr CspDirective kDirectives[] = {\n" + "\n".join(rows) +
            "\n};\n", freeze)


def check_endpoint(endpoint, insecure):
    match = re.match(r"^([A-Za-z][A-Za-z0-9+.-]*)://([^/?#]*)", endpoint)
    scheme = match.group(1).lower() if match else ""
    if scheme != "https" and not (insecure and scheme == "http"):
        raise DataError("updater: the endpoint %r is not https" % endpoint)
    host = match.group(2).rsplit("@", 1)[-1]
    if not host or host.startswith(":"):
        raise DataError("updater: the endpoint %r has no host" % endpoint)


def check_public_keys(key_text):
    for piece in key_text.split(","):
        piece = piece.strip()
        if not piece:
            continue
        try:
            decoded = base64.b64decode(piece, validate=True).decode("utf-8")
        except (binascii.Error, UnicodeDecodeError):
            raise DataError("updater: a public key is not Base64 of a text")
        lines = decoded.rstrip("\n").split("\n")
        if len(lines) != 2 or not lines[0].startswith("untrusted comment:"):
            raise DataError("updater: a public key is not a two-line minisign public key")


def main(args):
    if len(args) != 2:
        raise DataError("usage: gen_built_in_config.py CONFIG.json OUT.cpp")
    try:
        with open(args[0], encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError) as error:
        raise DataError("%s: %s" % (args[0], error))
    no_unknown_keys(data, ["identity", "main_window", "security", "updater", "package"], "config")

    identity = member(data, "identity", "config", "object")
    no_unknown_keys(identity, ["product_name", "program_base_name", "version", "app_id",
                               "frontend_folder", "global_page_api", "tray_from_config",
                               "external_programs"], "identity")
    version = text(identity, "version", "identity")
    if not RELEASE_VERSION.match(version):
        raise DataError("identity: version %r is not MAJOR.MINOR.PATCH" % version)
    app_id = text(identity, "app_id", "identity")
    if not re.match(r"^[A-Za-z][A-Za-z0-9_-]*(\.[A-Za-z][A-Za-z0-9_-]*)+$", app_id):
        raise DataError("identity: app_id %r is not a reverse-domain identifier" % app_id)
    programs = member(identity, "external_programs", "identity", "list")
    if not all(isinstance(p, str) and p for p in programs):
        raise DataError("identity: external_programs must be texts")

    window = window_source(member(data, "main_window", "config", "object"))
    directives, freeze = csp_source(member(data, "security", "config", "object"))

    updater = member(data, "updater", "config", "object")
    no_unknown_keys(updater, ["dangerous_insecure_transport", "endpoints", "public_key",
                              "signed_version_required", "install_mode"], "updater")
    insecure = member(updater, "dangerous_insecure_transport", "updater", "bool")
    endpoints = member(updater, "endpoints", "updater", "list")
    if not endpoints:
        raise DataError("updater: no endpoint")
    for endpoint in endpoints:
        if not isinstance(endpoint, str):
            raise DataError("updater: endpoints must be texts")
        text({"endpoint": endpoint}, "endpoint", "updater")
        check_endpoint(endpoint, insecure)
    public_key = text(updater, "public_key", "updater", allow_empty=True)
    check_public_keys(public_key)

    package = member(data, "package", "config", "object")
    no_unknown_keys(package, ["name", "version", "authors", "description", "package_name"],
                    "package")
    if text(package, "version", "package") != version:
        raise DataError("package: version differs from identity.version")

    def q(record, key, where, allow_empty=False):
        return cpp_string(text(record, key, where, allow_empty))

    out = []
    out.append("// Generated by gen_built_in_config.py from host/config/built_in_config.json;"
               " do not edit.")
    out.append('#include "config/app_package_info.hpp"')
    out.append('#include "config/built_in_config.hpp"')
    out.append("")
    out.append("namespace brenvo::config {")
    out.append("namespace {")
    out.append("")
    out.append(window)
    out.append(directives)
    out.append("constexpr std::string_view kEndpoints[] = {%s};" %
               ", ".join(cpp_string(e) for e in endpoints))
    out.append("constexpr std::string_view kExternalPrograms[] = {%s};" %
               ", ".join(cpp_string(p) for p in programs))
    out.append("")
    out.append("constexpr BuiltInConfig kConfig{")
    out.append("    .product_name = %s," % q(identity, "product_name", "identity"))
    out.append("    .program_base_name = %s," % q(identity, "program_base_name", "identity"))
    out.append("    .version = %s," % cpp_string(version))
    out.append("    .app_id = %s," % cpp_string(app_id))
    out.append("    .frontend_folder = %s," % q(identity, "frontend_folder", "identity"))
    out.append("    .windows = kWindows,")
    out.append("    .security = {kDirectives, %s}," % cpp_string(freeze))
    out.append("    .global_page_api = %s," %
               cpp_bool(member(identity, "global_page_api", "identity", "bool")))
    out.append("    .tray_from_config = %s," %
               cpp_bool(member(identity, "tray_from_config", "identity", "bool")))
    out.append("    .updater = {%s, kEndpoints, %s, %s, %s}," % (
        cpp_bool(insecure), cpp_string(public_key),
        cpp_bool(member(updater, "signed_version_required", "updater", "bool")),
        q(updater, "install_mode", "updater")))
    out.append("    .external_programs = kExternalPrograms,")
    out.append("};")
    out.append("")
    out.append("constexpr std::optional<ReleaseVersion> kVersion = parse_release_version(%s);" %
               cpp_string(version))
    out.append('static_assert(kVersion.has_value(), "the version must be MAJOR.MINOR.PATCH");')
    out.append("")
    out.append("constexpr AppPackageInfo kPackage{")
    out.append("    .name = %s," % q(package, "name", "package"))
    out.append("    .version_text = %s," % cpp_string(version))
    out.append("    .version = *kVersion,")
    out.append("    .authors = %s," % q(package, "authors", "package", allow_empty=True))
    out.append("    .description = %s," % q(package, "description", "package"))
    out.append("    .package_name = %s," % q(package, "package_name", "package"))
    out.append("};")
    out.append("")
    out.append("}  // namespace")
    out.append("")
    out.append("const BuiltInConfig& built_in_config() { return kConfig; }")
    out.append("const AppPackageInfo& app_package_info() { return kPackage; }")
    out.append("")
    out.append("}  // namespace brenvo::config")
    write_if_changed(args[1], "\n".join(out) + "\n")


if __name__ == "__main__":
    run(main)
