/*
 * Reads the computer's processor, memory, graphics card, power and temperature from files under
 * the given proc and sys folders and a pci.ids list, and turns wall-clock milliseconds into local
 * weekday, minute of day, day and week texts. The small readers give none for a file that is
 * missing, not UTF-8 or not the expected form, so an absent sensor leaves a field empty or gives
 * no reading rather than an error. Folder listings are sorted, so where several cards, batteries
 * or zones exist the choice follows name order.
 */
#include "machine.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

#include "shared/text.hpp"

namespace brenvo::agent {
namespace {

// The path of `name` in `folder`.
std::string in_folder(const std::string& folder, std::string_view name) {
  std::string path = folder;
  path += '/';
  path += name;
  return path;
}

// Reads at most the first 4096 bytes and trims the white space around them.
std::optional<std::string> read_small(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string text;
  char buffer[4096];
  in.read(buffer, sizeof buffer);
  text.assign(buffer, static_cast<std::size_t>(in.gcount()));
  if (!shared::is_valid_utf8(text)) return std::nullopt;
  return std::string(shared::trim_white_space(text));
}

std::optional<std::int64_t> read_integer(const std::string& path) {
  auto text = read_small(path);
  if (!text || text->empty()) return std::nullopt;
  try {
    std::size_t used = 0;
    const long long v = std::stoll(*text, &used);
    // The whole trimmed text must be the number: "42" gives 42, "42 kB" gives none because parsing
    // stops after two characters; no digits or an out-of-range value throws and gives none.
    if (used != text->size()) return std::nullopt;
    return v;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<unsigned> read_hex(const std::string& path) {
  auto text = read_small(path);
  // Only "0x" followed by one to eight hex digits is read, so the value never needs more than 32
  // bits; "0x1a" gives 26.
  if (!text || text->size() < 3 || text->rfind("0x", 0) != 0 || text->size() > 10) {
    return std::nullopt;
  }
  unsigned v = 0;
  for (std::size_t i = 2; i < text->size(); ++i) {
    const char c = (*text)[i];
    unsigned d = 0;
    if (c >= '0' && c <= '9') {
      d = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      d = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      d = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    v = v * 16 + d;
  }
  return v;
}

std::vector<std::string> entries(const std::string& folder) {
  std::vector<std::string> out;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be opened lists as empty.
  if (dir == nullptr) return out;
  // readdir is safe on a stream that no other thread reads.
  while (dirent* e = ::readdir(dir)) {  // NOLINT(concurrency-mt-unsafe)
    const std::string name = e->d_name;
    if (name != "." && name != "..") out.push_back(name);
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end());
  return out;
}

// Runs of spaces and tabs become one space, and those at either end are dropped: "  a \t b  "
// gives "a b".
std::string collapse_spaces(std::string_view s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (c == ' ' || c == '\t') {
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

// "vendor device" in pci.ids: vendor lines start in column 0, device lines with one tab.
std::string pci_name(const std::string& ids_path, unsigned vendor, unsigned device) {
  std::ifstream in(ids_path);
  if (!in) return {};
  char vendor_hex[8];
  char device_hex[8];
  // Four lowercase hex digits, the form the list's lines begin with.
  std::snprintf(vendor_hex, sizeof vendor_hex, "%04x", vendor);
  std::snprintf(device_hex, sizeof device_hex, "%04x", device);
  std::string line;
  std::string vendor_name;
  bool in_vendor = false;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] != '\t') {
      // A vendor's devices follow its line, so the next vendor line ends the search.
      if (in_vendor) break;
      // The vendor line must hold more than its ID; the name is what follows the first four
      // characters.
      if (line.rfind(vendor_hex, 0) == 0 && line.size() > 6) {
        in_vendor = true;
        vendor_name = collapse_spaces(line.substr(4));
      }
      continue;
    }
    // Device lines start with one tab; lines with two are skipped.
    if (in_vendor && line.size() > 7 && line[1] != '\t' && line.compare(1, 4, device_hex) == 0) {
      return vendor_name + " " + collapse_spaces(line.substr(5));
    }
  }
  // The vendor name alone when the device is not listed; empty when the vendor is not found
  // either.
  return vendor_name;
}

}  // namespace

shared::Json hardware_json(const Hardware& hw) {
  // Empty or zero values are left out, so a machine that shows nothing gives an empty object.
  shared::Json out = shared::Json::object();
  if (!hw.cpu.empty()) out["cpu"] = hw.cpu;
  if (hw.ram_mb > 0) out["ram_mb"] = hw.ram_mb;
  if (!hw.gpu.empty()) out["gpu"] = hw.gpu;
  if (hw.vram_mb > 0) out["vram_mb"] = hw.vram_mb;
  return out;
}

Hardware read_hardware(const MachinePaths& paths) {
  Hardware hw;
  {
    std::ifstream in(paths.proc + "/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      const std::string key(shared::trim_white_space(std::string_view(line).substr(0, colon)));
      const std::string value(shared::trim_white_space(std::string_view(line).substr(colon + 1)));
      // Each "processor" line is one thread; the first named model line found is the processor's
      // name.
      if (key == "processor") ++hw.cpu_threads;
      if (hw.cpu.empty() && (key == "model name" || key == "Model" || key == "Hardware") &&
          shared::is_valid_utf8(value)) {
        hw.cpu = collapse_spaces(value);
      }
    }
  }
  {
    std::ifstream in(paths.proc + "/meminfo");
    std::string key;
    long long kb = 0;
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      if (fields >> key >> kb && key == "MemTotal:") {
        // MemTotal is given in kB: 16384000 gives 16000 MB.
        hw.ram_mb = kb / 1024;
        break;
      }
    }
  }
  const std::string drm = paths.sys + "/class/drm";
  for (const std::string& card : entries(drm)) {
    // Only whole cards ("card0"), not their connectors ("card0-HDMI-A-1").
    if (card.rfind("card", 0) != 0 || card.find('-') != std::string::npos) continue;
    const std::string dev = in_folder(in_folder(drm, card), "device");
    const auto vendor = read_hex(dev + "/vendor");
    const auto device = read_hex(dev + "/device");
    if (!vendor || !device) continue;
    std::string name = pci_name(paths.pci_ids, *vendor, *device);
    if (name.empty()) {
      char ids[32];
      // Without a name in the list, the IDs stand in as "PCI vvvv:dddd".
      std::snprintf(ids, sizeof ids, "PCI %04x:%04x", *vendor, *device);
      name = ids;
    }
    // Each card overwrites the last, so when no card reports its own memory, the last card in name
    // order is the one reported.
    hw.gpu = name;
    if (const auto vram = read_integer(dev + "/mem_info_vram_total"); vram && *vram > 0) {
      // The value is in bytes; dividing by 1024 × 1024 gives MiB.
      hw.vram_mb = *vram / (std::int64_t{1024} * 1024);
    }
    // A card with its own memory is the better one to report; keep looking otherwise.
    if (hw.vram_mb > 0) break;
  }
  return hw;
}

std::optional<PowerReading> read_power(const MachinePaths& paths) {
  const std::string base = paths.sys + "/class/power_supply";
  bool any_battery = false;
  bool discharging = false;
  bool mains_known = false;
  bool mains_online = false;
  std::optional<int> pct;
  for (const std::string& name : entries(base)) {
    const std::string dir = in_folder(base, name);
    const auto type = read_small(dir + "/type");
    if (!type) continue;
    if (*type == "Battery") {
      // Peripheral batteries (a mouse, a headset) say scope "Device"; they do not power us.
      if (read_small(dir + "/scope").value_or("") == "Device") continue;
      any_battery = true;
      if (read_small(dir + "/status").value_or("") == "Discharging") discharging = true;
      // The capacity of the first system battery in name order that gives one within 0..100.
      if (const auto c = read_integer(dir + "/capacity"); c && *c >= 0 && *c <= 100 && !pct) {
        pct = static_cast<int>(*c);
      }
    } else if (*type == "Mains" || *type == "USB") {
      if (const auto online = read_integer(dir + "/online")) {
        mains_known = true;
        if (*online == 1) mains_online = true;
      }
    }
  }
  // No system battery means no power reading at all.
  if (!any_battery) return std::nullopt;
  PowerReading r;
  // A Mains or USB online file decides when one exists; otherwise a discharging battery does.
  r.on_battery = mains_known ? !mains_online : discharging;
  r.battery_pct = pct;
  return r;
}

std::optional<double> read_temperature(const MachinePaths& paths) {
  const std::string base = paths.sys + "/class/thermal";
  std::optional<double> hottest;
  for (const std::string& zone : entries(base)) {
    if (zone.rfind("thermal_zone", 0) != 0) continue;
    const auto milli = read_integer(in_folder(in_folder(base, zone), "temp"));
    if (!milli) continue;
    const double c = static_cast<double>(*milli) / 1000.0;
    // Sensors that are absent or broken report 0, negative or absurd values.
    if (c <= 0 || c > 150) continue;
    // The hottest zone among those with a plausible reading.
    if (!hottest || c > *hottest) hottest = c;
  }
  return hottest;
}

namespace {

std::tm local_tm(std::int64_t ms) {
  const std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  ::localtime_r(&secs, &tm);
  return tm;
}

std::string day_text(const std::tm& tm) {
  char out[48];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return out;
}

}  // namespace

void follow_system_time_zone() {
  // localtime_r reads the zone only once; tzset looks at it again.
  ::tzset();
}

LocalTime local_time_of(std::int64_t ms) {
  const std::tm tm = local_tm(ms);
  // Weeks start on Monday as 0: Sunday (tm_wday 0) gives 6. The minute of the day for 13:45 is
  // 825.
  return LocalTime{(tm.tm_wday + 6) % 7, tm.tm_hour * 60 + tm.tm_min};
}

std::string local_day_of(std::int64_t ms) {
  return day_text(local_tm(ms));
}

std::string local_week_of(std::int64_t ms) {
  std::tm tm = local_tm(ms);
  // Back to Monday of the week: a Wednesday (tm_wday 3) goes back 2 days, and mktime carries a day
  // below 1 into the month before.
  tm.tm_mday -= (tm.tm_wday + 6) % 7;
  tm.tm_hour = 12;  // noon keeps a change of daylight saving time from moving the day
  tm.tm_isdst = -1;
  std::mktime(&tm);
  return day_text(tm);
}

std::string machine_name() {
  char name[256] = {};
  // The buffer is zeroed and one byte is held back, so the name ends in a terminator even when it
  // fills the buffer; a failure, an empty name or one that is not UTF-8 gives the plain fallback.
  if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "This computer";
  std::string text(name);
  if (!shared::is_valid_utf8(text)) return "This computer";
  return text;
}

}  // namespace brenvo::agent
