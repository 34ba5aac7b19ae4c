/*
 * Gathers the page files under `root` in a fixed order. Each regular file goes into `files` with
 * its program key, and each absent one goes into `missing`. Locale catalogues are the regular
 * .json files in root/locales, sorted by name so that their order does not depend on directory
 * iteration. When there are none, one wildcard key is recorded as missing.
 */
#include "embed/page_folder.hpp"

#include <algorithm>

namespace brenvo::tools {

namespace fs = std::filesystem;

PageFolder read_page_folder(const fs::path& root, const std::optional<fs::path>& app_js) {
  PageFolder folder;
  auto add = [&](std::string key, const fs::path& source) {
    std::error_code ec;
    if (fs::is_regular_file(source, ec)) {
      folder.files.push_back(PageFile{std::move(key), source});
    } else {
      folder.missing.push_back(std::move(key));
    }
  };
  add("/index.html", root / "index.html");
  add("/app.js", app_js ? *app_js : root / "app.js");
  add("/i18n.js", root / "i18n.js");
  add("/styles.css", root / "styles.css");

  std::vector<std::string> catalogues;
  std::error_code ec;
  // Any iteration error, including a missing locales directory, ends the loop quietly and keeps
  // the names found so far.
  for (fs::directory_iterator it(root / "locales", ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    std::error_code type_ec;
    if (path.extension() == ".json" && it->is_regular_file(type_ec)) {
      catalogues.push_back(path.filename().string());
    }
  }
  std::sort(catalogues.begin(), catalogues.end());
  if (catalogues.empty()) folder.missing.push_back("/locales/*.json");
  for (const std::string& name : catalogues)
    add("/locales/" + name, root / "locales" / name);
  add("/locales/README.md", root / "locales" / "README.md");
  return folder;
}

}  // namespace brenvo::tools
