// muravel-pack: makes folder packages, lists and extracts them, sets MYDATA resources of a
// program file, and makes issue files (a program file carrying one issue).
#include "content/FolderPackage.h"
#include "content/IssueInfo.h"
#include "platform/fs.h"
#include "platform/module.h"
#include "platform/text.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = platform::fs;
namespace mod = platform::module;

namespace {

constexpr char kUsage[] =
    "usage:\n"
    "  muravel-pack package DIR OUT\n"
    "  muravel-pack list FILE\n"
    "  muravel-pack extract FILE OUTDIR\n"
    "  muravel-pack resources PROGRAM OUT --set ID=FILE [--set ID=FILE ...]\n"
    "  muravel-pack issue --program PROGRAM --folder CONTENT_DIR --out OUT_FILE --pid P\n"
    "               --name NAME --date DATE --type mag|book --price-flag 0|1 --reader-kind 0|1\n"
    "               [--price TEXT] [--sort-id S] [--open-at-first-start 0|1]\n"
    "Texts are given in UTF-8 and stored in the system code page (GBK).\n";

// Reports a runtime failure (bad file, write error) on stderr with exit status 1, keeping it apart
// from the usage errors of Usage.
int Fail(const std::string& message) {
  std::fprintf(stderr, "muravel-pack: %s\n", message.c_str());
  return 1;
}

// Usage errors exit with status 2 and repeat the whole usage text after the message; main's help
// command prints the same text with status 0.
int Usage(const std::string& message) {
  std::fprintf(stderr, "muravel-pack: %s\n%s", message.c_str(), kUsage);
  return 2;
}

// Paths on the command line are UTF-8; the platform layer takes system-code-page texts.
std::string PathArg(const std::string& utf8) { return platform::Utf8ToSystem(utf8); }

// Writes through fs::ReplaceFile with mode 0755 for programs and 0644 for packages. For programs
// it then adds the three execute bits as well, so the result is runnable even where the created
// mode was narrowed. An error from that step is kept in ec and ignored; only the ReplaceFile
// result decides the return value.
bool WriteOutput(const std::string& path, const std::string& bytes, bool executable) {
  if (!fs::ReplaceFile(path, bytes, executable ? 0755 : 0644)) return false;
  if (executable) {
    std::error_code ec;
    std::filesystem::permissions(fs::ToNative(path),
                                 std::filesystem::perms::owner_exec |
                                     std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add, ec);
  }
  return true;
}

// The container bytes of FILE: resource 188 of a program file, else the file itself.
bool ContainerOf(const std::string& path, std::string& out, std::string* what) {
  // A program file whose container resource loads gives those bytes. Anything else (not a module,
  // or a module without that resource) falls through to reading the whole file as a folder
  // package.
  auto module = mod::CResourceModule::Open(path);
  if (module && module->LoadResource(mod::kResourceType, issue_resource::kContainer, out)) {
    if (what) *what = "resource 188 of a program file";
    return true;
  }
  // On this path `out` holds the raw file; whether it is really a package is left to the caller's
  // ReadFolderPackage or UnpackFolderPackage.
  if (!fs::ReadFile(path, out)) return false;
  if (what) *what = "folder package";
  return true;
}

// A copy of the program at `program` whose appended block holds its old block resources, minus
// those replaced, plus `set` (in this order).
bool WriteProgramWithResources(const std::string& program, const std::string& out,
                               const std::vector<mod::NewResource>& set, std::string* error,
                               const std::vector<std::uint32_t>& drop = {}) {
  std::string bytes;
  if (!fs::ReadFile(program, bytes)) {
    *error = "cannot read " + program;
    return false;
  }
  mod::OpenStatus status;
  auto module = mod::CResourceModule::FromBytes(bytes, &status);
  if (!module) {
    *error = program + " is not a program file (PE, ELF or one with a resource block)";
    return false;
  }
  // A module may open while reporting damaged resources; rewriting it would carry a broken block
  // forward, so it is refused here rather than in the loop.
  if (status == mod::OpenStatus::BadResources) {
    *error = program + " has a damaged resource directory or block";
    return false;
  }
  std::vector<mod::NewResource> kept;
  for (const mod::ResourceEntry& e : module->Resources()) {
    // Only appended-block entries are rebuilt. Image resources are kept by copying the image bytes
    // below, so they can be neither replaced nor dropped by this function.
    if (!e.appended) continue;  // PE resources stay in the image itself
    bool replaced = false;
    for (const mod::NewResource& n : set) {
      if (n.id == e.id && n.type == e.type) {
        replaced = true;
      }
    }
    // `drop` matches on id alone and only for the MYDATA type, while `set` replaces on id and type
    // together.
    for (std::uint32_t id : drop) {
      if (e.id == id && e.type == mod::kResourceType) replaced = true;
    }
    if (replaced) continue;
    mod::NewResource r;
    r.type = e.type;
    r.id = e.id;
    // Each kept entry's data is read back by offset and size from the original bytes, so it is
    // copied unchanged into the new block.
    r.data.assign(e.size, '\0');
    if (!module->ReadAt(e.offset, e.size, r.data.data())) {
      *error = "cannot read a resource of " + program;
      return false;
    }
    kept.push_back(std::move(r));
  }
  // New resources follow the surviving old ones, which is the order the header comment promises.
  for (const mod::NewResource& n : set) kept.push_back(n);
  const std::uint64_t imageSize = module->ImageSize();
  // Everything past the image, including the old appended block, is cut off and replaced by a
  // block built for the same starting offset.
  std::string result = bytes.substr(0, static_cast<std::size_t>(imageSize));
  result += mod::BuildResourceBlock(imageSize, kept);
  if (!WriteOutput(out, result, true)) {
    *error = "cannot write " + out;
    return false;
  }
  return true;
}

int CmdPackage(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("package takes DIR OUT");
  std::vector<PackageFile> files;
  std::string error;
  // Paths are converted to the system code page before reaching the folder scan and the writer;
  // the message printed afterwards uses the UTF-8 argument as typed.
  if (!CollectFolderFiles(PathArg(args[0]), files, &error)) return Fail(error);
  if (!WriteOutput(PathArg(args[1]), BuildFolderPackage(files), false)) {
    return Fail("cannot write " + args[1]);
  }
  std::printf("%zu files packed into %s\n", files.size(), args[1].c_str());
  return 0;
}

int CmdList(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage("list takes FILE");
  const std::string path = PathArg(args[0]);
  mod::OpenStatus status;
  // A file that opens as a module lists all of its resources first, with " (PE)" marking those in
  // the image rather than the appended block.
  if (auto module = mod::CResourceModule::Open(path, &status)) {
    if (status == mod::OpenStatus::BadResources) {
      std::printf("program file with a damaged resource directory or block\n");
    }
    bool hasContainer = false;
    for (const mod::ResourceEntry& e : module->Resources()) {
      std::printf("resource %s %u lang %u %u bytes%s\n", e.type.c_str(), e.id, e.language,
                  e.size, e.appended ? "" : " (PE)");
      if (e.type != mod::kResourceType) continue;
      if (e.id == issue_resource::kContainer) hasContainer = true;
      // Component resources that are folder packages (the skin, the page data) show their files.
      std::string bytes;
      std::vector<PackageEntry> inner;
      // The container itself is left out here because its files are listed by the package listing
      // after the loop. Other MYDATA resources show their files only when they parse as a folder
      // package; other resources show only their header line.
      if (e.id != issue_resource::kContainer && module->LoadResource(e.type, e.id, bytes) &&
          ReadFolderPackage(bytes, inner) == PackageStatus::Ok) {
        for (const PackageEntry& entry : inner)
          std::printf("  %10u  %s\n", entry.size, platform::SystemToUtf8(entry.name).c_str());
      }
    }
    // A program with resources but no container stops here. One with a container, or with no
    // resources at all, goes on to list the container or the file itself as a package.
    if (!hasContainer && !module->Resources().empty()) return 0;
  }
  std::string data, what;
  if (!ContainerOf(path, data, &what)) return Fail("cannot read " + args[0]);
  std::vector<PackageEntry> entries;
  const PackageStatus s = ReadFolderPackage(data, entries);
  if (s != PackageStatus::Ok) return Fail(what + ": " + PackageStatusText(s));
  std::printf("%s, %zu entries\n", what.c_str(), entries.size());
  for (const PackageEntry& e : entries) {
    std::printf("%10u  %s\n", e.size, platform::SystemToUtf8(e.name).c_str());
  }
  return 0;
}

int CmdExtract(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage("extract takes FILE OUTDIR");
  std::string data;
  // Extracting works on the same bytes as listing: the container resource of a program, otherwise
  // the file.
  if (!ContainerOf(PathArg(args[0]), data, nullptr)) return Fail("cannot read " + args[0]);
  const std::string folder = PathArg(args[1]);
  // The output folder is created first; UnpackFolderPackage fills in `error` on any result other
  // than Done.
  if (!fs::CreateFolders(folder)) return Fail("cannot create " + args[1]);
  std::string error;
  if (UnpackFolderPackage(data, folder, UnpackMode::Extract, &error) != UnpackResult::Done) {
    return Fail(error);
  }
  return 0;
}

bool ParseId(const std::string& text, std::uint32_t& id) {
  // Limiting ids to nine digits keeps stoul within range: the largest, 999999999, fits a uint32_t,
  // so no overflow check is needed. Signs, blanks and an empty id are rejected.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  id = static_cast<std::uint32_t>(std::stoul(text));
  return true;
}

int CmdResources(const std::vector<std::string>& args) {
  if (args.size() < 2) return Usage("resources takes PROGRAM OUT --set ID=FILE ...");
  std::vector<mod::NewResource> set;
  for (std::size_t i = 2; i < args.size(); ++i) {
    // Every option after PROGRAM OUT must be a "--set" followed by its value; zero --set options
    // is accepted and just rewrites the program's block.
    if (args[i] != "--set" || i + 1 >= args.size()) return Usage("expected --set ID=FILE");
    const std::string& setting = args[++i];
    const std::size_t eq = setting.find('=');
    mod::NewResource r;
    r.type = std::string(mod::kResourceType);
    // The id is the text before the first '='; everything after it is the file name, so the file
    // name may itself contain '='.
    if (eq == std::string::npos || !ParseId(setting.substr(0, eq), r.id)) {
      return Usage("bad --set " + setting);
    }
    if (!fs::ReadFile(PathArg(setting.substr(eq + 1)), r.data)) {
      return Fail("cannot read " + setting.substr(eq + 1));
    }
    set.push_back(std::move(r));
  }
  std::string error;
  if (!WriteProgramWithResources(PathArg(args[0]), PathArg(args[1]), set, &error)) {
    return Fail(error);
  }
  return 0;
}

int CmdIssue(const std::vector<std::string>& args) {
  std::map<std::string, std::string> opt;
  static const char* known[] = {"program",    "folder", "out",         "pid",
                                "name",       "date",   "type",        "price-flag",
                                "reader-kind", "price", "sort-id",     "open-at-first-start"};
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Every option must start with "--" and have a following value, so an option given last with
    // nothing after it is a usage error.
    if (a.rfind("--", 0) != 0 || i + 1 >= args.size()) return Usage("bad argument " + a);
    const std::string key = a.substr(2);
    bool ok = false;
    for (const char* k : known) ok = ok || key == k;
    if (!ok) return Usage("unknown option " + a);
    // A repeated option keeps its last value.
    opt[key] = args[++i];
  }
  for (const char* required : {"program", "folder", "out", "pid", "name", "date", "type",
                               "price-flag", "reader-kind"}) {
    if (!opt.count(required)) return Usage(std::string("missing --") + required);
  }
  if (opt["type"] != "mag" && opt["type"] != "book") return Usage("--type is mag or book");
  // The optional open-at-first-start flag is checked only when given; price-flag and reader-kind
  // are required, so they are always checked.
  for (const char* flag : {"price-flag", "reader-kind", "open-at-first-start"}) {
    if (opt.count(flag) && opt[flag] != "0" && opt[flag] != "1") {
      return Usage(std::string("--") + flag + " is 0 or 1");
    }
  }
  std::vector<PackageFile> files;
  std::string error;
  if (!CollectFolderFiles(PathArg(opt["folder"]), files, &error)) return Fail(error);

  std::vector<mod::NewResource> set;
  // Turns one option into a MYDATA text resource in the code page from main. An absent optional
  // option adds nothing and counts as success; a text that converts to zero bytes or exceeds
  // kMaxTextResource fails.
  auto text = [&](std::uint32_t id, const char* key) -> bool {
    if (!opt.count(key)) return true;
    mod::NewResource r;
    r.type = std::string(mod::kResourceType);
    r.id = id;
    r.data = platform::ConvertCodePage(opt[key], platform::kCodePageUtf8, 936);
    if (r.data.empty() || r.data.size() > kMaxTextResource) {
      error = std::string("--") + key + " must be 1 to 1024 bytes in GBK";
      return false;
    }
    set.push_back(std::move(r));
    return true;
  };
  namespace r = issue_resource;
  // Short-circuit order stops at the first bad text; `error` then names that option.
  if (!text(r::kPid, "pid") || !text(r::kName, "name") || !text(r::kDate, "date") ||
      !text(r::kPriceFlag, "price-flag") || !text(r::kReaderKind, "reader-kind") ||
      !text(r::kType, "type") || !text(r::kPrice, "price") || !text(r::kSortId, "sort-id") ||
      !text(r::kOpenAtFirstStart, "open-at-first-start")) {
    return Usage(error);
  }
  // The container is appended after all text resources, holding the content folder packed as with
  // the package command.
  mod::NewResource container;
  container.type = std::string(mod::kResourceType);
  container.id = r::kContainer;
  container.data = BuildFolderPackage(files);
  set.push_back(std::move(container));
  // A program that is itself an issue file loses all of its issue's resources, so that no text
  // of the old issue (a price, a sort id) survives into the new one.
  const std::vector<std::uint32_t> issueIds{
      r::kPid,        r::kName,  r::kDate,  r::kPriceFlag, r::kUnused268,        r::kReaderKind,
      r::kUnused289, r::kType,  r::kPrice, r::kSortId,    r::kOpenAtFirstStart, r::kContainer};
  // Passing issueIds as the drop list removes every issue resource of the old program, including
  // ones this run does not set. For example, an old price survives nowhere when --price is left
  // out.
  if (!WriteProgramWithResources(PathArg(opt["program"]), PathArg(opt["out"]), set, &error,
                                 issueIds)) {
    return Fail(error);
  }
  std::printf("issue %s (%zu files) written to %s\n", opt["pid"].c_str(), files.size(),
              opt["out"].c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The system code page is set before any argument is converted, since PathArg and the listing
  // output depend on it.
  platform::SetSystemCodePage(936);
  if (argc < 2) return Usage("no command");
  const std::string command = argv[1];
  // `args` holds only what follows the command word, so each command counts its own arguments from
  // zero.
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "package") return CmdPackage(args);
  if (command == "list") return CmdList(args);
  if (command == "extract") return CmdExtract(args);
  if (command == "resources") return CmdResources(args);
  if (command == "issue") return CmdIssue(args);
  if (command == "--help" || command == "-h" || command == "help") {
    std::printf("%s", kUsage);
    return 0;
  }
  return Usage("unknown command " + command);
}
