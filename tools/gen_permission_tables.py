#!/usr/bin/env python3
"""Resolves the window shell's permission lists and the program's capabilities into the
AllowedCommandTable that the program carries, together with the lists themselves.

usage: gen_permission_tables.py --out OUT.cpp --manifests A.json... --capabilities C.json...

A manifest names one command group, its commands and its default set. Every command gets
two permissions, "allow-<command>" and "deny-<command>"; further permissions (scopes) may be
listed. A permission reference is "<name>" within the group or "<group>:<name>"; the name
"default" stands for the group's default set. Resolution: expand each capability's
references, add one row per command that an allowing permission names, then drop every
command that a denying permission names."""

import json
import re

from brenvo_codegen import DataError, cpp_string, run, write_if_changed

NAME = re.compile(r"^[a-z0-9][a-z0-9_-]*$")
LABEL_PATTERN = re.compile(r"^[A-Za-z0-9_/:*?\-]+$")


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError) as error:
        raise DataError("%s: %s" % (path, error))


def text_list(record, key, where, required=True):
    if key not in record:
        if required:
            raise DataError("%s: missing %s" % (where, key))
        return []
    value = record[key]
    if not isinstance(value, list) or not all(isinstance(v, str) and v for v in value):
        raise DataError("%s: %s must be a list of texts" % (where, key))
    if len(set(value)) != len(value):
        raise DataError("%s: %s repeats an entry" % (where, key))
    return value


class Manifest:
    def __init__(self, path, data):
        where = path
        unknown = set(data) - {"group", "description", "commands", "default", "permissions"}
        if unknown:
            raise DataError("%s: unknown keys %s" % (where, ", ".join(sorted(unknown))))
        self.group = data.get("group")
        if not isinstance(self.group, str) or not NAME.match(self.group):
            raise DataError("%s: bad group name" % where)
        self.commands = text_list(data, "commands", where)
        for command in self.commands:
            if not NAME.match(command) or command == "default":
                raise DataError("%s: bad command name %r" % (where, command))
        self.default = text_list(data, "default", where)
        # name -> {allow, deny, allow_scope, deny_scope}; allow/deny first, in command order.
        self.permissions = {}
        for command in self.commands:
            self.permissions["allow-" + command] = {"allow": [command], "deny": [],
                                                    "allow_scope": [], "deny_scope": []}
            self.permissions["deny-" + command] = {"allow": [], "deny": [command],
                                                   "allow_scope": [], "deny_scope": []}
        for extra in data.get("permissions", []):
            if not isinstance(extra, dict):
                raise DataError("%s: a permission must be an object" % where)
            name = extra.get("name")
            if not isinstance(name, str) or not NAME.match(name) or name == "default":
                raise DataError("%s: bad permission name %r" % (where, name))
            if name in self.permissions:
                raise DataError("%s: permission %s is defined twice" % (where, name))
            entry = {key: text_list(extra, key, "%s: %s" % (where, name), required=False)
                     for key in ("allow", "deny", "allow_scope", "deny_scope")}
            for command in entry["allow"] + entry["deny"]:
                if command not in self.commands:
                    raise DataError("%s: %s names unknown command %s" % (where, name, command))
            self.permissions[name] = entry


def split_reference(reference, group):
    if ":" in reference:
        group, name = reference.split(":", 1)
    else:
        name = reference
    return group, name


def expand(reference, group, manifests, stack):
    """The (group, permission name) pairs a reference stands for, in order."""
    group, name = split_reference(reference, group)
    if group not in manifests:
        raise DataError("reference %s: no command group %s" % (reference, group))
    manifest = manifests[group]
    if name != "default":
        if name not in manifest.permissions:
            raise DataError("reference %s: group %s has no permission %s" % (reference, group, name))
        return [(group, name)]
    if (group, name) in stack:
        raise DataError("default sets refer to each other in a circle: %s" % reference)
    out = []
    for inner in manifest.default:
        for pair in expand(inner, group, manifests, stack + [(group, name)]):
            if pair not in out:
                out.append(pair)
    return out


def main(args):
    out_path = None
    lists = {"--manifests": [], "--capabilities": []}
    current = None
    i = 0
    while i < len(args):
        arg = args[i]
        if arg == "--out":
            out_path = args[i + 1]
            i += 2
            continue
        if arg in lists:
            current = arg
        elif current is None:
            raise DataError("unexpected argument %s" % arg)
        else:
            lists[current].append(arg)
        i += 1
    if not out_path or not lists["--manifests"] or not lists["--capabilities"]:
        raise DataError("usage: gen_permission_tables.py --out OUT.cpp --manifests ... "
                        "--capabilities ...")

    manifests = {}
    for path in sorted(lists["--manifests"]):
        manifest = Manifest(path, load(path))
        if manifest.group in manifests:
            raise DataError("%s: group %s is defined twice" % (path, manifest.group))
        manifests[manifest.group] = manifest
    for manifest in manifests.values():  # every default set must resolve
        expand("default", manifest.group, manifests, [])

    capabilities = []
    rows = {}  # key -> list of capability indexes
    denied = set()
    for path in sorted(lists["--capabilities"]):
        data = load(path)
        unknown = set(data) - {"identifier", "description", "windows", "webviews", "local",
                               "permissions"}
        if unknown:
            raise DataError("%s: unknown keys %s" % (path, ", ".join(sorted(unknown))))
        identifier = data.get("identifier")
        if not isinstance(identifier, str) or not NAME.match(identifier):
            raise DataError("%s: bad identifier" % path)
        if data.get("local") is not True:
            # The check has no origin to match, so a grant to remote pages cannot be expressed.
            raise DataError("%s: only capabilities for the program's own page are supported" % path)
        windows = text_list(data, "windows", path, required=False)
        webviews = text_list(data, "webviews", path, required=False)
        if not windows and not webviews:
            raise DataError("%s: names no window and no web view" % path)
        for pattern in windows + webviews:
            if not LABEL_PATTERN.match(pattern):
                raise DataError("%s: %r is not a valid label pattern" % (path, pattern))
        references = text_list(data, "permissions", path)
        index = len(capabilities)
        capabilities.append((identifier, windows, webviews, references))
        for reference in references:
            if ":" not in reference:
                raise DataError("%s: permission %s must name its group" % (path, reference))
            for group, name in expand(reference, None, manifests, []):
                permission = manifests[group].permissions[name]
                for command in permission["allow"]:
                    grants = rows.setdefault(group + ":" + command, [])
                    if index not in grants:
                        grants.append(index)
                for command in permission["deny"]:
                    denied.add(group + ":" + command)
    for key in denied:
        rows.pop(key, None)

    out = ["// Generated by gen_permission_tables.py from host/config/permissions and"
           " host/config/capabilities; do not edit.",
           '#include "config/command_permissions.hpp"', "", "namespace brenvo::config {",
           "namespace {", ""]

    def array(name, values):
        if not values:
            return "{}"
        out.append("constexpr std::string_view %s[] = {%s};" %
                   (name, ", ".join(cpp_string(v) for v in values)))
        return name

    manifest_rows = []
    permission_count = 0
    for m, group in enumerate(sorted(manifests)):
        manifest = manifests[group]
        default = array("kDefault%d" % m, manifest.default)
        perms = []
        for p, (name, entry) in enumerate(manifest.permissions.items()):
            fields = [array("kM%dP%d%s" % (m, p, suffix), entry[key])
                      for key, suffix in (("allow", "Allow"), ("deny", "Deny"),
                                          ("allow_scope", "AllowScope"),
                                          ("deny_scope", "DenyScope"))]
            perms.append("    {%s, %s}," % (cpp_string(name), ", ".join(fields)))
        permission_count += len(perms)
        permissions = "{}"
        if perms:
            out.append("constexpr Permission kPermissions%d[] = {\n%s\n};" % (m, "\n".join(perms)))
            permissions = "kPermissions%d" % m
        manifest_rows.append("    {%s, %s, %s}," % (cpp_string(group), default, permissions))
    out.append("constexpr PermissionManifest kManifests[] = {\n%s\n};" % "\n".join(manifest_rows))
    out.append("")

    capability_rows = []
    for c, (identifier, windows, webviews, references) in enumerate(capabilities):
        w = array("kCap%dWindows" % c, windows)
        v = array("kCap%dWebviews" % c, webviews)
        r = array("kCap%dPermissions" % c, references)
        capability_rows.append("    {%s, %s, %s, CommandContext::local, %s}," %
                               (cpp_string(identifier), w, v, r))
    out.append("constexpr Capability kCapabilities[] = {\n%s\n};" % "\n".join(capability_rows))
    out.append("")

    # Rows granted by the same capabilities share one list of grants.
    grant_lists = {}
    for key in sorted(rows):
        combo = tuple(rows[key])
        if combo not in grant_lists:
            name = "kGrants%d" % len(grant_lists)
            grants = []
            for c in combo:
                _, windows, webviews, _ = capabilities[c]
                grants.append("    {CommandContext::local, %s, %s, {}}," %
                              ("kCap%dWindows" % c if windows else "{}",
                               "kCap%dWebviews" % c if webviews else "{}"))
            out.append("constexpr CommandGrant %s[] = {\n%s\n};" % (name, "\n".join(grants)))
            grant_lists[combo] = name
    out.append("// %d manifests, %d permissions, %d allowed commands." %
               (len(manifests), permission_count, len(rows)))
    allowed = "{}"
    if rows:
        out.append("constexpr AllowedCommand kAllowed[] = {")
        for key in sorted(rows):  # byte order, as the check's binary search expects
            out.append("    {%s, %s}," % (cpp_string(key), grant_lists[tuple(rows[key])]))
        out.append("};")
        allowed = "kAllowed"
    denied_name = array("kDenied", sorted(denied))
    out.append("constexpr AllowedCommandTable kTable{%s, %s};" % (allowed, denied_name))
    out.append("constexpr CommandAuthority kAuthority{kManifests, kCapabilities, &kTable};")
    out += ["", "}  // namespace", "",
            "const CommandAuthority& command_authority() { return kAuthority; }", "",
            "}  // namespace brenvo::config", ""]
    write_if_changed(out_path, "\n".join(out))


if __name__ == "__main__":
    run(main)
