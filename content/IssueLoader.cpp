#include "content/IssueLoader.h"

#include "content/FolderPackage.h"
#include "content/IssueInfo.h"
#include "content/MyMemFile.h"
#include "base/FileUtil.h"
#include "store/XmlDoc.h"
#include "platform/mapping.h"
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
  platform::module::ResourceEntry resource;
  if (!module->FindResource(platform::module::kResourceType, issue_resource::kContainer,
                            &resource)) {
    return false;
  }
  // The issue's bytes stay in its file: mapped, and read from the disk only where a page is
  // sent. The mapping holds the file it was made from, also when the file is replaced.
  if (std::shared_ptr<const platform::CFileMapping> mapping = module->MapResource(resource)) {
    module.reset();
    const platform::CFileMapping& map = *mapping;
    return LoadContainer(store, {map.Data(), map.Size(), std::move(mapping),
                                 ByteSource::FileMapping},
                         folder, priceFlag, owned, price, balance);
  }
  // A file that cannot be mapped is read once, into the block the server sends from.
  std::string bytes;
  if (!module->LoadResource(platform::module::kResourceType, issue_resource::kContainer, bytes))
    return false;
  module.reset();
  return LoadContainerBytes(store, std::move(bytes), folder, priceFlag, owned, price, balance);
}

bool LoadContainerBytes(CMyMemFile& store, std::string resource, std::u16string_view folder,
                        std::string_view priceFlag, Ownership owned, std::string_view price,
                        std::string_view balance) {
  // The text itself is the block, one byte longer than the resource with its ending zero byte.
  auto block = std::make_shared<const std::string>(std::move(resource));
  const std::string& bytes = *block;
  return LoadContainer(store, {bytes.data(), bytes.size(), std::move(block), ByteSource::Memory},
                       folder, priceFlag, owned, price, balance);
}

bool LoadContainer(CMyMemFile& store, const ContainerBytes& container,
                   std::u16string_view folder, std::string_view priceFlag, Ownership owned,
                   std::string_view price, std::string_view balance) {
  const char* const base = container.data;
  const bool mapped = container.source == ByteSource::FileMapping;
  // Bytes of a mapping are read through the copy that survives a file cut shorter meanwhile.
  const PackageReader read = [&](std::uint64_t offset, std::size_t size, char* out) {
    if (offset > container.size || size > container.size - offset) return false;
    if (!mapped) {
      if (size) std::memcpy(out, base + offset, size);
      return true;
    }
    return platform::CopyMappedBytes(out, base + offset, size);
  };
  std::vector<PackageEntry> entries;
  if (ReadFolderPackage(container.size, read, entries) != PackageStatus::Ok) return false;
  // Entries of an earlier load that was not cleared hold their own block alive.
  store.SetContainerBlock(base, container.keep);
  const bool preview = priceFlag == "1" && owned == Ownership::NotOwned;
  for (const PackageEntry& e : entries) {
    const std::u16string name = std::u16string(folder) + WidenBytes(e.name);
    if (ContainsStream(e.name)) {
      std::string copy(e.size, '\0');
      if (!read(e.offset, e.size, copy.data())) {
        // The file was cut shorter while it loaded: nothing of it is shown.
        store.Clear();
        return false;
      }
      if (preview) copy = RewritePageIndexRights(copy, price, balance);
      store.AddOwnedFile(name, std::move(copy));
    } else {
      store.AddSharedFile(name, base + e.offset, e.size, container.keep, container.source);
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
