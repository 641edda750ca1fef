// Recording fakes of the main window's parts and services: every call is written to one journal
// as "part.Method(arg,arg)", so that a test compares what the main window did in its order.
#pragma once

#include "app/HtmlNivoraDlg.h"
#include "app/MainEventSink.h"
#include "app/MainWindowParts.h"
#include "platform/headless/headless.h"
#include "store/MagInfo.h"

#include <map>
#include <string>
#include <vector>

namespace apptest {

using Journal = std::vector<std::string>;

// Which fake holds the keyboard focus ("toolbar", a page's name, "reader"); a window drawing its
// own parts (the frame's caption buttons) holding it instead ends the fakes' focus.
inline std::string& FakeFocus() {
  // A function-local static, so one holder is shared by every fake in the process and carries over
  // from one test to the next; nothing in these fakes resets it.
  static std::string holder;
  return holder;
}
inline void GiveFakeFocus(const std::string& holder) {
  // Window focus is dropped first, because HasFakeFocus also requires that no headless window be
  // focused; without this a fake that just took focus could still report false.
  platform::headless::DropWindowFocus();
  FakeFocus() = holder;
}
inline bool HasFakeFocus(const std::string& holder) {
  // For example, after the toolbar's TakeFocus this answers true for "toolbar"; once a headless
  // window gains focus it answers false even though FakeFocus() still reads "toolbar".
  return FakeFocus() == holder && !platform::headless::FocusedWindow();
}

inline std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  // Joins with bare commas and no escaping: {"a","b"} gives "a,b" and an empty list gives "", so
  // an argument that holds a comma reads like two arguments in the journal.
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "," : "") + parts[i];
  return out;
}

// A page view that records; visibility and rectangle are kept.
class FakePage : public virtual IPageView {
 public:
  // The journal is held by reference and must outlive the page; the name prefixes every entry, so
  // "shelf" journals Navigate("u") as "shelf.Navigate(u)".
  FakePage(Journal& journal, std::string name, platform::ui::Rect rect)
      : m_journal(journal), m_name(std::move(name)), m_rect(rect) {}
  void Navigate(const std::string& url) override { Log("Navigate", {url}); }
  // Show, IsVisible, SetRect and Rect keep state without journalling, so tests read visibility and
  // rectangle from the fake rather than from the journal.
  void Show(bool visible) override { m_visible = visible; }
  bool IsVisible() const override { return m_visible; }
  void SetRect(const platform::ui::Rect& rect) override { m_rect = rect; }
  void SendKey(std::uintptr_t key) override { Log("SendKey", {std::to_string(key)}); }
  void Focus() override {
    GiveFakeFocus(m_name);
    Log("Focus", {});
  }
  void ReDownLoad(const std::string& code, const std::string& sortId,
                  const std::string& pid) override {
    // Journalled under the name "js_ReDownLoad", not the method's own name, like the shelf's
    // js_StartDownload and js_StopDownload; expectations must use these names.
    Log("js_ReDownLoad", {code, sortId, pid});
  }
  platform::ui::Rect Rect() const { return m_rect; }

 protected:
  // Protected so that FakeStore and FakeShelf journal under the same name prefix in the form
  // "name.Method(a,b)".
  void Log(const std::string& method, const std::vector<std::string>& args) {
    m_journal.push_back(m_name + "." + method + "(" + Join(args) + ")");
  }

 private:
  Journal& m_journal;
  std::string m_name;
  platform::ui::Rect m_rect;
  bool m_visible = true;
};

// Also serves as the read page, which CreateReadView makes under the name "read", so a plain page
// and the stores share one fake.
class FakeStore : public FakePage, public IStoreView {
 public:
  using FakePage::FakePage;
  void LogoffUpdate() override { Log("LogoffUpdate", {}); }
};

class FakeShelf : public FakePage, public IShelfView {
 public:
  using FakePage::FakePage;
  void ShowProgress(const std::string& pid, const std::string& type,
                    const std::string& percent) override {
    Log("ShowProgress", {pid, type, percent});
  }
  void StartDownload(const std::string& type, const std::string& pid) override {
    Log("js_StartDownload", {type, pid});
  }
  void StopDownload(const std::string& type, const std::string& pid,
                    const std::string& reason) override {
    // With an empty reason the entry has two arguments, e.g. "shelf.js_StopDownload(mag,71)"; with
    // a non-empty reason the reason is added as a third.
    if (reason.empty()) Log("js_StopDownload", {type, pid});
    else Log("js_StopDownload", {type, pid, reason});
  }
  void InitUID(const std::string& uid) override { Log("InitUID", {uid}); }
  void SelectShelfItem(const std::string& type, const std::string& category) override {
    Log("SelectShelfItem", {type, category});
  }
  void SetPendingSelection(const std::string& type) override { Log("SetPendingSelection", {type}); }
  void ShowDownloadNote(const std::string& type, const std::string& pid,
                        const DownloadNote& note) override {
    // Only the note's hold field is journalled, as its integer value; the note's other fields do
    // not reach the journal.
    Log("ShowDownloadNote", {type, pid, std::to_string(static_cast<int>(note.hold))});
  }
};

// Not a page view, so its entries are built here with a fixed "reader." prefix instead of through
// FakePage::Log.
class FakeReader : public IReader {
 public:
  FakeReader(Journal& journal, platform::ui::Rect rect) : m_journal(journal), m_rect(rect) {}
  void Show(bool visible) override { m_visible = visible; }
  bool IsVisible() const override { return m_visible; }
  void SetRect(const platform::ui::Rect& rect) override { m_rect = rect; }
  void SendKey(std::uintptr_t key) override {
    m_journal.push_back("reader.SendKey(" + std::to_string(key) + ")");
  }
  void Focus() override {
    GiveFakeFocus("reader");
    m_journal.push_back("reader.Focus()");
  }
  // An empty price leaves a trailing comma, e.g. "reader.OpenIssue(/own/issue.exe,)".
  void OpenIssue(const std::string& path, const std::string& price) override {
    m_journal.push_back("reader.OpenIssue(" + path + "," + price + ")");
  }
  void OpenOnline(const std::string& type, const std::string& pid) override {
    m_journal.push_back("reader.OpenOnline(" + type + "," + pid + ")");
  }
  // Counted, not journalled: every close of the reader or the read page closes the issue.
  void CloseIssue() override { ++closes; }
  // Starts at 0 and is read directly by tests, since CloseIssue writes nothing to the journal.
  int closes = 0;
  platform::ui::Rect Rect() const { return m_rect; }

 private:
  Journal& m_journal;
  platform::ui::Rect m_rect;
  bool m_visible = true;
};

class FakeToolbar : public IToolbar {
 public:
  // The skin is the file name given to CreateToolbar and is kept only for Skin().
  explicit FakeToolbar(Journal& journal, platform::ui::Rect rect, std::string skin)
      : m_journal(journal), m_rect(rect), m_skin(std::move(skin)) {}
  void SetRect(const platform::ui::Rect& rect) override { m_rect = rect; }
  void SelectStoreTab() override { m_journal.push_back("toolbar.SelectStoreTab()"); }
  void SelectBookStoreTab() override { m_journal.push_back("toolbar.SelectBookStoreTab()"); }
  void SelectShelfTab() override { m_journal.push_back("toolbar.SelectShelfTab()"); }
  void HideReaderTab() override { m_journal.push_back("toolbar.HideReaderTab()"); }
  void ShowReaderTab() override { m_journal.push_back("toolbar.ShowReaderTab()"); }
  void ChooseNextTab(int step) override {
    m_journal.push_back("toolbar.ChooseNextTab(" + std::to_string(step) + ")");
  }
  // Always succeeds: it takes the fake focus, journals, and returns true.
  bool TakeFocus() override {
    GiveFakeFocus("toolbar");
    m_journal.push_back("toolbar.TakeFocus()");
    return true;
  }
  // Goes through HasFakeFocus, so it turns false when another fake takes the fake focus or a
  // headless window takes the window focus.
  bool HasFocus() const override { return HasFakeFocus("toolbar"); }
  platform::ui::Rect Rect() const { return m_rect; }
  const std::string& Skin() const { return m_skin; }

 private:
  Journal& m_journal;
  platform::ui::Rect m_rect;
  std::string m_skin;
};

// Makes the fakes and keeps pointers to them.
class FakeParts : public IMainWindowParts {
 public:
  // Each Create call makes a new fake, stores a raw pointer to it in the matching public field and
  // journals "create <name>"; the pointer is valid only while the caller keeps the returned
  // unique_ptr, and a second create overwrites it.
  explicit FakeParts(Journal& journal) : m_journal(journal) {}
  std::unique_ptr<IStoreView> CreateStoreView(platform::ui::Window&, const platform::ui::Rect& r,
                                              Store which) override {
    // Store::Magazine gives the name "mag" and any other value gives "book"; the same choice picks
    // which pointer field is set.
    auto view = std::make_unique<FakeStore>(m_journal, which == Store::Magazine ? "mag" : "book", r);
    (which == Store::Magazine ? mag : book) = view.get();
    m_journal.push_back(std::string("create ") + (which == Store::Magazine ? "mag" : "book"));
    return view;
  }
  std::unique_ptr<IShelfView> CreateShelfView(platform::ui::Window&,
                                              const platform::ui::Rect& r) override {
    auto view = std::make_unique<FakeShelf>(m_journal, "shelf", r);
    shelf = view.get();
    m_journal.push_back("create shelf");
    return view;
  }
  std::unique_ptr<IPageView> CreateReadView(platform::ui::Window&,
                                            const platform::ui::Rect& r) override {
    auto view = std::make_unique<FakeStore>(m_journal, "read", r);
    read = view.get();
    m_journal.push_back("create read");
    return view;
  }
  std::unique_ptr<IReader> CreateReader(platform::ui::Window&, const platform::ui::Rect& r,
                                        IPageView&) override {
    // The page view passed to CreateReader is not used; the reader fake journals on its own.
    auto view = std::make_unique<FakeReader>(m_journal, r);
    reader = view.get();
    m_journal.push_back("create reader");
    return view;
  }
  std::unique_ptr<IToolbar> CreateToolbar(platform::ui::Window&, const platform::ui::Rect& r,
                                          const std::string& skinFile) override {
    // The skin file goes into the entry, so tests can tell which toolbar file the start picked,
    // e.g. "create toolbar ToolBar2.xml".
    auto bar = std::make_unique<FakeToolbar>(m_journal, r, skinFile);
    toolbar = bar.get();
    m_journal.push_back("create toolbar " + skinFile);
    return bar;
  }
  int RunLoginDialog(platform::ui::Window*) override {
    m_journal.push_back("login dialog");
    // With no loginAnswer set the dialog answers 2. A test's answer runs inside this call, so it
    // can fill the user or pump the loop before it returns.
    return loginAnswer ? loginAnswer() : 2;
  }
  int RunSettingsDialog(platform::ui::Window*) override {
    m_journal.push_back("settings dialog");
    // The settings dialog always answers 1.
    return 1;
  }

  std::function<int()> loginAnswer;
  FakeStore* mag = nullptr;
  FakeStore* book = nullptr;
  FakeShelf* shelf = nullptr;
  FakeStore* read = nullptr;
  FakeReader* reader = nullptr;
  FakeToolbar* toolbar = nullptr;

 private:
  Journal& m_journal;
};

// Services that record and answer from small tables.
class FakeServices : public IMainWindowServices {
 public:
  explicit FakeServices(Journal& journal) : m_journal(journal) {}
  // The lists are in at once, unless a test holds them back (then `listsLoaded` lets them in).
  void LoadShelfLists(std::function<void()> loaded) override {
    // The journal entry is written before the callback runs, so entries made by the callback
    // follow "LoadShelfLists".
    m_journal.push_back("LoadShelfLists");
    // When held, the callback is stored in listsLoaded for the test to call, replacing any earlier
    // stored one. Otherwise it runs before this returns, and a null callback is skipped.
    if (holdShelfLists)
      listsLoaded = std::move(loaded);
    else if (loaded)
      loaded();
  }
  bool holdShelfLists = false;
  std::function<void()> listsLoaded;
  // StartServer, RequestDownload and StopAllTransfersAndWait always report success.
  bool StartServer() override {
    m_journal.push_back("StartServer");
    return true;
  }
  void StartQueuedDownloads(int count) override {
    m_journal.push_back("StartQueuedDownloads(" + std::to_string(count) + ")");
  }
  void FetchCategories() override { m_journal.push_back("FetchCategories"); }
  void StartUpdateCheck() override { m_journal.push_back("StartUpdateCheck"); }
  bool RequestDownload(const std::string& type, const std::string& pid,
                       const std::string& extra) override {
    m_journal.push_back("RequestDownload(" + type + "," + pid + "," + extra + ")");
    return true;
  }
  bool StopAllTransfersAndWait() override {
    m_journal.push_back("StopAllTransfersAndWait");
    return true;
  }
  std::unique_lock<std::recursive_mutex> LockShelf() override {
    m_journal.push_back("LockShelf");
    // The returned lock already holds shelfLock; because the mutex is recursive, the same thread
    // can call LockShelf again while still holding it.
    return std::unique_lock<std::recursive_mutex>(shelfLock);
  }
  void AddRecentRead(const MagInfoPtr& record) override {
    m_journal.push_back("AddRecentRead(" + record->type + "," + record->pid + ")");
  }
  // Only whether a path is present matters; the int mapped to it is never read.
  bool FileExists(const std::string& path) override { return files.count(path) > 0; }
  std::string GetConfigValue(const std::string& key) override {
    auto it = config.find(key);
    // A missing key gives an empty string, the same as a key set to "".
    return it == config.end() ? std::string() : it->second;
  }
  void OfferShortcuts() override { m_journal.push_back("OfferShortcuts"); }
  std::string DataFolder() override { return dataFolder; }
  std::string SkinFolder() override { return skinFolder; }
  // Gives the first entry of iconPaths, or an empty string when there is none.
  std::string IconPath() override { return iconPaths.empty() ? std::string() : iconPaths.front(); }
  std::vector<std::string> IconPaths() override { return iconPaths; }
  MagInfoPtr FindShelfRecord(const std::string& type, const std::string& pid) override {
    // A linear search where the first record matching both type and pid wins; nullptr when none
    // matches.
    for (const MagInfoPtr& r : records)
      if (r->type == type && r->pid == pid) return r;
    return nullptr;
  }

  std::recursive_mutex shelfLock;
  std::map<std::string, int> files;
  std::map<std::string, std::string> config;
  std::string skinFolder = "/no-such-skin/";
  std::string dataFolder = "/data/";
  std::vector<std::string> iconPaths;
  std::vector<MagInfoPtr> records;  // the shelf as FindShelfRecord sees it

 private:
  Journal& m_journal;
};

}  // namespace apptest
