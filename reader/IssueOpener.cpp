/*
 * Routes an issue to one of two displays after ownership is settled and, if needed, a login is
 * asked for. An issue whose reader kind is "1" goes to the read page view as a view page address;
 * any other goes to the reader window's movie. Both paths first reload the memory file store with
 * the issue's container. The constructor wires the reader window's and read view's hooks back into
 * this object, so logins and purchases re-enter OpenIssue or ReloadOwned. The last opening and the
 * last online read are remembered so that the reopen methods can repeat them.
 */
#include "reader/IssueOpener.h"

#include "net/StoreApi.h"
#include "platform/ui.h"
#include "reader/Purchase.h"
#include "web/Account.h"
#include "web/AppEvents.h"

namespace ui = platform::ui;

void SetReaderMainWindow(ui::Window* window) { SetAppMainWindow(window); }

CIssueOpener::CIssueOpener(CFlashPlayerWnd& reader, CReadHtmlView& readView,
                           IssueOpenerHooks hooks)
    : m_reader(reader), m_readView(readView), m_hooks(std::move(hooks)) {
  FlashPlayerHooks readerHooks;
  // The reopen passes Skip, so the login just shown is not followed by another login dialog for
  // the same issue.
  readerHooks.showLogin = [this] {
    CAccount::Instance().ShowLoginDialog();
    ReopenIssue(LoginPrompt::Skip);
  };
  // ReloadOwned answers false unless the bought issue is the one the reader window shows.
  readerHooks.bought = [this](const std::string& type, const std::string& pid) {
    return ReloadOwned(type, pid);
  };
  // The store's status "1" becomes `bought`, and the title remembered by the last OpenIssue is
  // added.
  readerHooks.purchaseEnded = [this](const std::string& type, const std::string& pid,
                                     const PurchaseAnswer& answer) {
    if (m_hooks.purchaseEnded)
      m_hooks.purchaseEnded(type, pid, m_openingName, answer.status == "1", answer.message);
  };
  m_reader.SetHooks(std::move(readerHooks));
  // The read view's login button reopens whichever kind of content the view last showed; with
  // Nothing it does nothing.
  m_readView.SetAfterLogin([this] {
    // The view shows again what it showed, now for the new login.
    if (m_readViewShows == ReadViewContent::IssuePage)
      ReopenIssue(LoginPrompt::Skip);
    else if (m_readViewShows == ReadViewContent::OnlinePage)
      ReopenOnline();
  });
}

Ownership CIssueOpener::DetermineOwnership(const std::string& priceFlag, const std::string& type,
                                           const std::string& pid) {
  // Only price flag "1" costs a store request; every other flag, "0" included, is NotOwned at
  // once.
  if (priceFlag != "1") return Ownership::NotOwned;
  return AskOwnership(CAccount::Instance(), type, pid);
}

const char* CIssueOpener::ViewPage(const std::string& priceFlag, Ownership owned) {
  // Flag "0" gives view2.html, and so does flag "1" with Owned; flag "1" not owned, or any other
  // flag such as an empty one, gives view1.html.
  if (priceFlag == "0" || (priceFlag == "1" && owned == Ownership::Owned)) return "view2.html";
  return "view1.html";
}

void CIssueOpener::OpenIssue(const std::string& path, const std::string& price,
                             LoginPrompt prompt) {
  // An empty path returns before any remembered state changes.
  if (path.empty()) return;
  // Remembered before loading, so that ReopenIssue repeats this exact call with the caller's
  // price.
  m_openingPath = path;
  m_openingPrice = price;
  CIssueInfo issue;
  issue.LoadFromModule(path);
  m_openingName = issue.name;
  // A caller price of "" with an issue price of "3" uses "3"; a non-empty caller price always
  // wins.
  const std::string usedPrice = price.empty() ? issue.price : price;
  Ownership owned = DetermineOwnership(issue.priceFlag, issue.type, issue.pid);
  CAccount& account = CAccount::Instance();
  // The dialog appears only when asking is allowed, the issue is paid, it is not owned and no
  // credentials are stored. The modal flag brackets the dialog, and ownership is asked again
  // afterwards because the new login may own the issue.
  if (prompt == LoginPrompt::Ask && issue.priceFlag == "1" && owned == Ownership::NotOwned &&
      !account.HasCredentials()) {
    if (m_hooks.setModalFlag) m_hooks.setModalFlag(1);
    account.ShowLoginDialog({LoginRequest::Purpose::ReadIssue, issue.type, issue.pid});
    if (m_hooks.setModalFlag) m_hooks.setModalFlag(0);
    owned = DetermineOwnership(issue.priceFlag, issue.type, issue.pid);
  }
  if (issue.readerKind == "1")
    OpenIssueInView(path, issue.type, issue.pid, issue.priceFlag, owned, usedPrice);
  else
    OpenIssueInReader(path, issue.type, issue.pid, issue.priceFlag, owned, usedPrice);
}

void CIssueOpener::ShowReader(int kind) {
  if (m_hooks.setReaderKind) m_hooks.setReaderKind(kind);
  // The navigate message is sent only when a main window is set and still exists.
  if (ui::Window* main = GetAppMainWindow(); ui::IsWindow(main))
    ui::SendMessage(main, WM_APP_NAVIGATE, PAGE_READER, kind);
  if (m_hooks.markReaderTab) m_hooks.markReaderTab();
}

std::string CIssueOpener::ViewerBase(const std::string& type, const std::string& pid) const {
  const CMyMemFile& store = CMyMemFile::Instance();
  return BaseLocation(type, pid,
                      store.IsServerRunning() ? ServerLocation::Loopback
                                              : ServerLocation::VirtualFolder,
                      store.Server().Port());
}

void CIssueOpener::LoadIntoStore(const std::string& path, const std::string& type,
                                 const std::string& pid, const std::string& priceFlag,
                                 Ownership owned, const std::string& price) {
  CMyMemFile& store = CMyMemFile::Instance();
  // Cleared first, so the store holds only this issue's files.
  store.Clear();
  store.LoadIssueContainer(path, IssueFolder(type, pid), priceFlag, owned, price,
                           CAccount::Instance().Balance());
}

void CIssueOpener::OpenIssueInView(const std::string& path, const std::string& type,
                                   const std::string& pid, const std::string& priceFlag,
                                   Ownership owned, const std::string& price) {
  ShowReader(0);
  const std::string url = ViewerBase(type, pid) + ViewPage(priceFlag, owned);
  LoadIntoStore(path, type, pid, priceFlag, owned, price);
  m_readView.Navigate2(url);
  m_readViewShows = ReadViewContent::IssuePage;
  // The view and the reader window never show an issue together. Emptying m_readerIssue makes a
  // later bought callback from the old movie return false.
  m_reader.CloseMovie();
  m_readerIssue = {};
}

void CIssueOpener::OpenIssueInReader(const std::string& path, const std::string& type,
                                     const std::string& pid, const std::string& priceFlag,
                                     Ownership owned, const std::string& price) {
  ShowReader(1);
  LoadIntoStore(path, type, pid, priceFlag, owned, price);
  // Recorded before the movie opens, so that a purchase made in it can reload this issue as owned.
  m_readerIssue = {path, type, pid, priceFlag, price};
  m_reader.OpenMovie(type, pid,
                     CMyMemFile::Instance().IsServerRunning() ? ServerLocation::Loopback
                                                              : ServerLocation::VirtualFolder);
}

void CIssueOpener::ReopenIssue(LoginPrompt prompt) {
  if (m_openingPath.empty()) return;
  // Copies are taken because OpenIssue overwrites m_openingPath and m_openingPrice, so its
  // arguments must not refer to them.
  const std::string path = m_openingPath, price = m_openingPrice;
  OpenIssue(path, price, prompt);
}

void CIssueOpener::OpenOnline(const std::string& type, const std::string& pid) {
  m_onlineType = type;
  m_onlinePid = pid;
  ShowReader(0);
  const CAccount& account = CAccount::Instance();
  // The account's store name and password go into the online reading address.
  m_readView.Navigate2(CStoreApi(GetHtmlViewTunables().hosts)
                           .OnlineReadUrl(type, account.StoreUserName(), account.StorePassword(),
                                          pid, account.Mode()));
  m_readViewShows = ReadViewContent::OnlinePage;
  // The online page does not use the store, so the issue files of any earlier opening are dropped.
  CMyMemFile::Instance().Clear();
  m_reader.CloseMovie();
  m_readerIssue = {};
}

void CIssueOpener::CloseIssue() {
  CMyMemFile::Instance().Clear();
  m_reader.CloseMovie();
  m_readerIssue = {};
}

void CIssueOpener::ReopenOnline() {
  // Returns only when both are empty; one remembered value is enough to open again.
  if (m_onlinePid.empty() && m_onlineType.empty()) return;
  const std::string type = m_onlineType, pid = m_onlinePid;
  OpenOnline(type, pid);
}

bool CIssueOpener::ReloadOwned(const std::string& type, const std::string& pid) {
  const ReaderIssue issue = m_readerIssue;
  if (issue.path.empty() || issue.type != type || issue.pid != pid) return false;
  // The issue is loaded again with Ownership::Owned, keeping its remembered flag and price, so the
  // store now serves the whole issue.
  LoadIntoStore(issue.path, type, pid, issue.priceFlag, Ownership::Owned, issue.price);
  return true;
}
