/*
 * Makes a unique folder under the system temporary directory with mkdtemp when constructed. When
 * destroyed, it gives the owner full rights on the top folder and then removes the whole tree,
 * ignoring any errors. Copying is deleted, so only one object ever removes a given folder.
 */
#pragma once
// A fresh temporary folder for one test, removed afterwards.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace brenvo::testing {

class TestFolder {
 public:
  TestFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "brenvo-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;
  ~TestFolder() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }
  // Joins with a single slash, so folder / "a" gives the folder's path followed by /a.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace brenvo::testing
