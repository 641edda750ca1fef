#include "content/IssueLoader.h"

#include "content/FolderPackage.h"
#include "content/IssueInfo.h"
#include "content/MyMemFile.h"
#include "base/FileUtil.h"
#include "store/XmlDoc.h"
#include "platform/module.h"
#include "platform/text.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

bool ContainsStream(std::string_view name) {
  return platform::ToLowerAscii(name).find("stream") != std::string::npos;
}

}  // namespace

bool LoadIssueContainer(CMyMemFile& store, std::string_view path, std::u16string_view folder,
                        std::string_view priceFlag, Ownership owned, std::string_view price,
                        std::string_view balance) {
  using platform::module::CResourceModule;
  std::unique_ptr<CResourceModule> module = CResourceModule::Open(path);
  if (!module) module = CResourceModule::OpenOwn();
  if (!module) return false;
  std::string resource;
  if (!module->LoadResource(platform::module::kResourceType, issue_resource::kContainer,
                            resource)) {
    return false;
  }
  module.reset();
  return LoadContainerBytes(store, std::move(resource), folder, priceFlag, owned, price, balance);
}

bool LoadContainerBytes(CMyMemFile& store, std::string resource, std::u16string_view folder,
                        std::string_view priceFlag, Ownership owned, std::string_view price,
                        std::string_view balance) {
  std::vector<PackageEntry> entries;
  if (ReadFolderPackage(resource, entries) != PackageStatus::Ok) return false;
  // The block is one byte longer than the resource and ends with a zero byte. Entries of an
  // earlier load that was not cleared hold their own block alive.
  std::shared_ptr<char[]> block(new char[resource.size() + 1]);
  if (!resource.empty()) std::memcpy(block.get(), resource.data(), resource.size());
  block[resource.size()] = '\0';
  const char* base = block.get();
  store.SetContainerBlock(block);
  const bool preview = priceFlag == "1" && owned == Ownership::NotOwned;
  for (const PackageEntry& e : entries) {
    const std::u16string name = std::u16string(folder) + WidenBytes(e.name);
    if (ContainsStream(e.name)) {
      std::string copy(base + e.offset, e.size);
      if (preview) copy = RewritePageIndexRights(copy, price, balance);
      store.AddOwnedFile(name, std::move(copy));
    } else {
      store.AddSharedFile(name, base + e.offset, e.size, block);
    }
  }
  return true;
}

std::string RewritePageIndexRights(std::string_view utf8Text, std::string_view price,
                                   std::string_view balance) {
  // A byte-order mark has no place in the system code page; it is kept aside and put back.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  const bool bom = utf8Text.substr(0, kBom.size()) == kBom;
  const std::string text = CFileUtil::ConvertCodePage(utf8Text.substr(bom ? kBom.size() : 0),
                                                      platform::kCodePageUtf8,
                                                      platform::kCodePageSystem);
  CXmlDoc doc;
  doc.SetDocText(text);
  if (!doc.FindElement("XML") || !doc.IntoElement() || !doc.FindElement("configs") ||
      !doc.IntoElement() || !doc.FindElement("config")) {
    return std::string(utf8Text);
  }
  doc.SetAttribute("RW", "1");
  doc.SetAttribute("AllowSeeNumbers", "16");
  if (doc.GetAttribute("price").empty()) doc.SetAttribute("price", price);
  doc.SetAttribute("userprice", balance);
  return (bom ? std::string(kBom) : std::string()) +
         CFileUtil::ConvertCodePage(doc.GetDocText(), platform::kCodePageSystem,
                                    platform::kCodePageUtf8);
}
