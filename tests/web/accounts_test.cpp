// The store view, the login dialog and the settings dialog: logins and user.xml, the client
// mode, the events they send, and the settings with their messages.
#include "tests/web/WebTest.h"

#include "base/FileUtil.h"
#include "platform/fs.h"
#include "platform/headless/headless.h"
#include "platform/text.h"
#include "platform/shell.h"
#include "store/ConfigFile.h"
#include "web/LoginDlg.h"
#include "web/MainHtmlView.h"
#include "web/MyBooksHtmlView.h"
#include "web/SetDlg.h"

#include <filesystem>
#include <thread>

namespace webtest {
namespace {

// Login arguments as the page passes them. Index 0 becomes userid, 1 the name (stored encoded), 2
// the password, 4 the money ("12.5") and 5 the automatic-login flag, which noAuto below sets to
// "0".
const std::vector<std::string> kLogin6 = {"7", "alice", "secret", "1", "12.5", "1"};

class AccountsTest : public WebTest {
 protected:
  // Drains the sent list, so each call sees only the codes sent since the previous TakeSent or
  // Codes.
  std::vector<unsigned> Codes() {
    std::vector<unsigned> codes;
    for (const SentMessage& m : TakeSent()) codes.push_back(static_cast<unsigned>(m.code));
    return codes;
  }
  // Returns an empty string while user.xml does not exist.
  std::string UserXml() { return FileText(paths().UserFile); }
};

// Who is logged in, asked one way by everyone; the ids the reader and the bookshelf page get;
// the name and password as the store's addresses carry them.
TEST_F(AccountsTest, TheAccountTellsWhoIsLoggedInAndEncodesItsCredentialsForTheStore) {
  // IsLoggedIn needs id, name and password together. HasCredentials needs only the name and the
  // password. ReaderUserId falls back to "1159" when the id is empty.
  CAccount& account = CAccount::Instance();
  const struct {
    const char *id, *name, *password;
    bool loggedIn, credentials;
    const char* readerId;
  } cases[] = {
      {"", "", "", false, false, "1159"},
      {"7", "", "pw", false, false, "7"},
      {"7", "YWxpY2U-", "", false, false, "7"},
      {"", "YWxpY2U-", "pw", false, true, "1159"},
      {"7", "YWxpY2U-", "pw", true, true, "7"},
  };
  for (const auto& c : cases) {
    user().userid = c.id;
    user().username = c.name;
    user().password = c.password;
    EXPECT_EQ(account.IsLoggedIn(), c.loggedIn) << c.id << "|" << c.name << "|" << c.password;
    EXPECT_EQ(account.HasCredentials(), c.credentials) << c.id << "|" << c.name;
    EXPECT_EQ(account.ReaderUserId(), c.readerId);
    // The "1159" fallback is only ever returned, never written into userid.
    EXPECT_EQ(user().userid, c.id);  // the nobody id is never stored
  }
  const struct {
    ClientMode mode;
    const char *id, *shelfId;
  } shelf[] = {
      {ClientMode::Personal, "42", "42"},     {ClientMode::Personal, "", "-1"},
      {ClientMode::Personal, "1159", "-1"},   {ClientMode::Personal, "5547546", "-1"},
      {ClientMode::Enterprise, "42", "-1"},
  };
  // ShelfUserId passes the id through only in Personal mode and only for an id other than empty,
  // "1159" or "5547546". Every other case gives "-1", and in Enterprise mode even "42" gives "-1".
  for (const auto& s : shelf) {
    account.SetMode(s.mode);
    EXPECT_EQ(account.ShelfUserId(s.id), s.shelfId) << s.id;
  }
  // StoreUserName percent-encodes '+' and '/' and leaves letters, digits and '-' as they are.
  // StorePassword also encodes '&', the space and '#', and encodes the non-ASCII character byte by
  // byte in the system code page.
  user().username = "YWJj+/8-";
  user().password = Sys("p&w #中");
  EXPECT_EQ(account.StoreUserName(), "YWJj%2B%2F8-");
  EXPECT_EQ(account.StorePassword(), "p%26w%20%23%D6%D0");
}

// Every login dialog is the account's: who asks hands the reason over, and the dialog counts as
// up while it is shown.
TEST_F(AccountsTest, TheAccountShowsTheLoginDialogForItsRequest) {
  CAccount& account = CAccount::Instance();
  std::vector<std::string> shown;
  // The runner stands in for the real dialog. It records the purpose, the issue type and pid, and
  // whether the dialog counts as up while it runs. Its 1 is what ShowLoginDialog returns.
  account.SetLoginDialogRunner([&](const LoginRequest& request) {
    shown.push_back((request.purpose == LoginRequest::Purpose::ReadIssue ? "read " : "login ") +
                    request.issueType + "/" + request.issuePid +
                    (account.IsLoginDialogUp() ? " up" : ""));
    return 1;
  });
  EXPECT_FALSE(account.IsLoginDialogUp());
  // A call without a request is not ReadIssue and carries an empty type and pid, which yields
  // "login / up".
  EXPECT_EQ(account.ShowLoginDialog(), 1);
  EXPECT_EQ(account.ShowLoginDialog({LoginRequest::Purpose::ReadIssue, "mag", "55"}), 1);
  EXPECT_FALSE(account.IsLoginDialogUp());
  // The runner captures this test's locals, so it is removed before they go out of scope.
  account.SetLoginDialogRunner(nullptr);
  EXPECT_EQ(shown, (std::vector<std::string>{"login / up", "read mag/55 up"}));
}

TEST_F(AccountsTest, StoreLoadAnswersByTheStoredLogin) {
  // MakeView returns a UiPtr, so the view is deleted on the loop thread.
  auto view = MakeView<CMainHtmlView>();
  Load(*view, "store.html");
  PageLog page;
  RecordPage(view->GetWebView(), {"js_UserLogin", "js_ReDownLoad"}, page);
  const struct {
    std::vector<std::string> record;  // userid, username, password, autologin
    bool answer;
    std::vector<std::string> calls;
    std::string autologinAfter;
  } cases[] = {
      {{"", "", "", ""}, false, {"js_UserLogin(||||)"}, "0"},
      {{"7", "YWxpY2U-", "", "1"}, false, {"js_UserLogin(||||)"}, "0"},
      {{"7", "YWxpY2U-", "pw", "0"}, false, {}, "0"},
      {{"7", "YWxpY2U-", "pw", "1"}, true, {}, "1"},
      {{"7", "YWxpY2U-", "pw", ""}, true, {}, ""},  // read at start: autologin is not stored
  };
  // C_HtmlLoad answers true only when id, name and password are all set and autologin is not "0".
  // With a missing id or password, it calls js_UserLogin with four empty arguments and sets
  // autologin to "0". With autologin "0" it answers false and calls nothing. An empty autologin
  // stays empty.
  for (const auto& c : cases) {
    user().userid = c.record[0];
    user().username = c.record[1];
    user().password = c.record[2];
    user().autologin = c.record[3];
    EXPECT_EQ(Call(*view, "C_HtmlLoad", {}), std::optional<bool>(c.answer)) << c.record[0];
    EXPECT_EQ(page.Take(), c.calls);
    EXPECT_EQ(user().autologin, c.autologinAfter);
  }
  // Both are called on the loop thread directly rather than through a native call, and they reach
  // the page's recorded functions.
  OnUi([&] {
    EXPECT_TRUE(view->IsPageLoaded());
    view->OnUserLogoff();
    view->ReDownLoad("2", "7", "55");
  });
  EXPECT_EQ(page.Take(), (std::vector<std::string>{"js_UserLogin(||||)", "js_ReDownLoad(2|7|55)"}));
}

TEST_F(AccountsTest, ALoginKeepsNameAndPasswordInUserXmlOnlyWithAutomaticLogin) {
  auto store = MakeView<CMainHtmlView>();
  Load(*store, "store.html");
  auto loginDialog = MakeView<CLoginHtmlView>();
  Load(*loginDialog, "login.html", ViewParent::Dialog);
  const struct {
    CKelvHtmlView* view;
    const char* method;
  } views[] = {{store.get(), "C_UserLogin"}, {loginDialog.get(), "C_LoginOK"}};
  // The same login rules are checked through the store's C_UserLogin and through the login
  // dialog's C_LoginOK.
  for (const auto& v : views) {
    // user.xml is removed first, so its existence afterwards shows what this round wrote.
    std::filesystem::remove(paths().UserFile);
    TakeSent();
    // Incomplete: refused, nothing written, nothing sent. The reader's "1159" is nobody.
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"7", "alice", "", "1", "0", "1"},
          std::vector<std::string>{"", "alice", "pw", "1", "0", "1"},
          std::vector<std::string>{"1159", "alice", "pw", "1", "0", "1"}}) {
      // Refused cases are an empty password, an empty id and the id "1159". None of them writes
      // user.xml.
      EXPECT_EQ(Call(*v.view, v.method, bad), std::optional<bool>(false)) << v.method;
      EXPECT_FALSE(std::filesystem::exists(paths().UserFile));
      EXPECT_NE(user().userid, "1159");
    }
    EXPECT_TRUE(TakeSent().empty());
    // With automatic login: stored whole.
    EXPECT_EQ(Call(*v.view, v.method, kLogin6), std::optional<bool>(true)) << v.method;
    EXPECT_EQ(user().userid, "7");
    EXPECT_EQ(user().username, CFileUtil::EncodeNameBase64("alice"));
    EXPECT_EQ(user().money, "12.5");
    std::string xml = UserXml();
    // With automatic login, the password is written into user.xml as given, and the name is
    // written in a username element.
    EXPECT_NE(xml.find("<password>secret</password>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<username>"), std::string::npos);
    EXPECT_EQ(Codes(), std::vector<unsigned>{EVENT_LOGGED_IN});
    // Without: logged in, user.xml untouched by the login...
    std::filesystem::remove(paths().UserFile);
    std::vector<std::string> noAuto = kLogin6;
    noAuto[5] = "0";
    // Index 5 is "0" here: the login still succeeds and is announced, but user.xml is not created.
    EXPECT_EQ(Call(*v.view, v.method, noAuto), std::optional<bool>(true));
    EXPECT_FALSE(std::filesystem::exists(paths().UserFile));
    EXPECT_EQ(user().password, "secret");
    EXPECT_EQ(Codes(), std::vector<unsigned>{EVENT_LOGGED_IN});
    // ... and a later mode change writes the client mode alone.
    EXPECT_EQ(Call(*v.view, "C_SetUserMode", {"user"}), std::optional<bool>(true));
    xml = UserXml();
    EXPECT_EQ(xml.find("secret"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<userid>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<client_mode>0</client_mode>"), std::string::npos) << xml;
    TakeSent();
  }
}

TEST_F(AccountsTest, ARecordReadAtStartKeepsItsLoginWhenTheModeChanges) {
  // The login is placed in the record directly, not through a login call in this run. The mode
  // change below then writes user.xml with the password still in it.
  user().userid = "7";
  user().username = "YWxpY2U-";
  user().password = "secret";
  auto store = MakeView<CMainHtmlView>();
  Load(*store, "store.html");
  EXPECT_EQ(Call(*store, "C_SetUserMode", {"enter"}), std::optional<bool>(true));
  EXPECT_NE(UserXml().find("secret"), std::string::npos);
}

TEST_F(AccountsTest, LogoffEmptiesTheRecordAndTellsTheMainWindow) {
  auto store = MakeView<CMainHtmlView>();
  Load(*store, "store.html");
  EXPECT_EQ(Call(*store, "C_UserLogin", kLogin6), std::optional<bool>(true));
  TakeSent();
  EXPECT_EQ(Call(*store, "C_UserLogoff", {}), std::optional<bool>(true));
  EXPECT_EQ(user().userid, "");
  EXPECT_EQ(user().password, "");
  // After logoff, user.xml is exactly what a default CUserInfo formats.
  EXPECT_EQ(UserXml(), CUserInfo().FormatUserXml());
  EXPECT_EQ(UserXml().find("<userid>"), std::string::npos);
  EXPECT_EQ(Codes(), std::vector<unsigned>{EVENT_LOGGED_OFF});
}

TEST_F(AccountsTest, StorePageCallsSendTheirEventsWithTheArgumentsReversed) {
  auto store = MakeView<CMainHtmlView>();
  Load(*store, "store.html");
  TakeSent();
  const struct {
    const char* method;
    unsigned code;
  } cases[] = {{"C_DownLoadFile", EVENT_DOWNLOAD_FILE},
               {"C_ReadFile", EVENT_READ_ONLINE},
               {"C_GoShelf", EVENT_GO_SHELF}};
  for (const auto& c : cases) {
    // Each call sends exactly one event whose first, second and third match the call's arguments
    // in order.
    EXPECT_EQ(Call(*store, c.method, {"mag", "55", "x"}), std::optional<bool>(true));
    const auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, c.code);
    EXPECT_EQ(sent[0].first, "mag");
    EXPECT_EQ(sent[0].second, "55");
    EXPECT_EQ(sent[0].third, "x");
  }
  // The record's field order is third, second, first.
  EventArgs e = EventArgs::FromCall({"a", "b", "c"});
  // Reading the first string stored in the record gives "c": the last call argument is the
  // record's first field.
  EXPECT_EQ(reinterpret_cast<const std::string*>(&e)[0], "c");
}

// The cases share state and run in order. "enter" switches to 1 and sends one event, and a second
// "enter" sends nothing. "user" switches to 0, and an unknown "anything" leaves 0 without an
// event.
TEST_F(AccountsTest, TheStoreSwitchesTheClientModeOnlyWhenItChanges) {
  auto store = MakeView<CMainHtmlView>();
  Load(*store, "store.html");
  TakeSent();
  const struct {
    const char* mode;
    int flagAfter;
    std::vector<unsigned> codes;
  } cases[] = {
      {"enter", 1, {EVENT_CLIENT_MODE}},
      {"enter", 1, {}},
      {"user", 0, {EVENT_CLIENT_MODE}},
      {"anything", 0, {}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(paths().UserFile);
    EXPECT_EQ(Call(*store, "C_SetUserMode", {c.mode}), std::optional<bool>(true));
    // Enterprise reads as 1 and Personal as 0 here, matching "enter" and "user".
    EXPECT_EQ(static_cast<int>(CUserInfo::GetClientMode()), c.flagAfter) << c.mode;
    const auto sent = TakeSent();
    std::vector<unsigned> codes;
    for (const auto& m : sent) {
      codes.push_back(static_cast<unsigned>(m.code));
      EXPECT_EQ(static_cast<int>(m.mode), c.flagAfter);  // the event names the new mode
    }
    EXPECT_EQ(codes, c.codes) << c.mode;
    // user.xml was removed before each call, so this shows the mode is saved even when nothing
    // changed.
    EXPECT_TRUE(std::filesystem::exists(paths().UserFile)) << "saved in every case";
  }
}

TEST_F(AccountsTest, LoginPageModeCallsAndClosing) {
  std::vector<unsigned> closes;
  std::unique_ptr<platform::ui::Window> dialog;
  OnUi([&] {
    // A bare window stands in for the login dialog and counts only the close messages it receives.
    dialog = platform::ui::CreateWindow({}, [&](unsigned m, std::uintptr_t, std::intptr_t) {
      if (m == platform::ui::kMsgClose) closes.push_back(m);
      return std::intptr_t{0};
    });
  });
  auto view = MakeView<CLoginHtmlView>();
  OnUi([&] {
    ASSERT_TRUE(view->CreateInDialog({0, 0, 492, 433}, dialog.get(), 0x3600));
    view->Navigate2(DataFolder() + "login.html");
  });
  // An empty round lets the queued navigation finish, as Load does.
  OnUi([] {});
  PageLog page;
  RecordPage(view->GetWebView(), {"js_SetSource", "js_setEnter"}, page);
  const struct {
    int mode, readMode;
    bool answer;
    std::vector<std::string> calls;
  } cases[] = {
      {1, 0, false, {"js_SetSource()", "js_setEnter(1)"}},
      {0, 1, true, {"js_SetSource()"}},
  };
  // In Enterprise mode with read mode 0, C_GetLoginMode answers false and also calls
  // js_setEnter(1). In Personal mode with read mode 1, it answers true and calls only
  // js_SetSource.
  for (const auto& c : cases) {
    CUserInfo::SetClientMode(static_cast<ClientMode>(c.mode));
    OnUi([&] { view->SetReadMode(c.readMode); });
    EXPECT_EQ(Call(*view, "C_GetLoginMode", {""}), std::optional<bool>(c.answer));
    EXPECT_EQ(page.Take(), c.calls);
  }
  for (const char* mode : {"enter", "user"}) {
    EXPECT_EQ(Call(*view, "C_SetUserMode", {mode}), std::optional<bool>(true));
    EXPECT_EQ(CUserInfo::GetClientMode(), std::string(mode) == "enter" ? ClientMode::Enterprise
                                                                       : ClientMode::Personal);
    EXPECT_TRUE(std::filesystem::exists(paths().UserFile));
  }
  // Closing is posted: it arrives after the call has returned.
  for (const char* method : {"C_LoginClose", "C_ExperienceRead"}) {
    EXPECT_EQ(Call(*view, method, {""}), std::optional<bool>(true));
    // An empty round after each call lets the posted close arrive before the next call.
    OnUi([] {});
  }
  EXPECT_EQ(Call(*view, "C_LoginOK", kLogin6), std::optional<bool>(true));
  OnUi([] {});
  // The three closes come from C_LoginClose, C_ExperienceRead and C_LoginOK, one each.
  EXPECT_EQ(closes.size(), 3u);
  // The view is deleted before the window that holds it, each on the loop thread.
  view.reset();
  OnUi([&] { dialog.reset(); });
}

// The login dialog's view once it appears and loads login.html (null after 5 s without it).
platform::ui::WebView* WaitForLoginView(const std::string& dataFolder) {
  platform::ui::WebView* login = nullptr;
  for (int i = 0; i < 500 && !login; ++i) {
    platform::ui::InvokeOnUiThread([&] {
      for (platform::ui::WebView* v : platform::ui::AllWebViews())
        if (v->GetUrl() == "file://" + dataFolder + "login.html") login = v;
    });
    if (!login) std::this_thread::sleep_for(10ms);
  }
  return login;
}

// The login dialog opened from the bookshelf page's native call: modal, its own view, closed
// by its page.
TEST_F(AccountsTest, TheShelfOpensTheLoginDialogFromInsideANativeCall) {
  auto shelf = MakeView<CMyBooksHtmlView>();
  Load(*shelf, "Bookshelf2.html");
  std::atomic<bool> returned{false};
  std::optional<bool> answer;
  // C_ShowLogin runs on its own thread because it does not return while the dialog is shown; this
  // leaves the test thread free to find the dialog and answer it.
  std::thread page([&] {
    answer = Call(*shelf, "C_ShowLogin", {""});
    returned = true;
  });
  // The dialog's view appears and loads login.html.
  platform::ui::WebView* login = WaitForLoginView(DataFolder());
  ASSERT_NE(login, nullptr);
  OnUi([&] {
    EXPECT_EQ(login->GetRect(), (platform::ui::Rect{0, 0, CLoginDlg::kWidth, CLoginDlg::kHeight}));
    EXPECT_EQ(login->Id(), 0x3600);
    // The account's dialog: up, modal, and raised when a later start asks.
    EXPECT_TRUE(CAccount::Instance().IsLoginDialogUp());
    EXPECT_GE(platform::ui::ModalDepth(), 1);
    CAccount::Instance().RaiseLoginDialog();
  });
  // The native call is still blocked while the dialog is up.
  EXPECT_FALSE(returned);
  // Logging in through the dialog's own view closes it, which lets the blocked C_ShowLogin return
  // true with the login stored.
  EXPECT_EQ(platform::headless::CallNative(login, "C_LoginOK", kLogin6), std::optional<bool>(true));
  page.join();
  EXPECT_EQ(answer, std::optional<bool>(true));
  EXPECT_EQ(user().userid, "7");
  // Once the dialog has closed, the account no longer counts it as up, and no modal level remains.
  OnUi([] {
    EXPECT_FALSE(CAccount::Instance().IsLoginDialogUp());
    EXPECT_EQ(platform::ui::ModalDepth(), 0);
  });
}

// The login dialog is a dialog named "登录" to assistive technology, and Escape closes it as
// its page's close button does, even while the page has the focus; the page never hears it.
TEST_F(AccountsTest, EscapeClosesTheLoginDialogNamedForAssistiveTechnology) {
  auto shelf = MakeView<CMyBooksHtmlView>();
  Load(*shelf, "Bookshelf2.html");
  std::optional<bool> answer;
  std::thread page([&] { answer = Call(*shelf, "C_ShowLogin", {""}); });
  platform::ui::WebView* login = WaitForLoginView(DataFolder());
  ASSERT_NE(login, nullptr);
  // The dialog is the parent window of the login view, and it is what receives the key and carries
  // the accessible role and name.
  platform::ui::Window* dialog = platform::headless::ParentWindowOf(login);
  ASSERT_NE(dialog, nullptr);
  OnUi([&] {
    const auto accessible = platform::headless::AccessibleOf(*dialog);
    EXPECT_EQ(accessible.role, platform::ui::AccessRole::Dialog);
    EXPECT_EQ(platform::SystemToUtf8(accessible.name), "登录");
  });
  // The focus goes to the page first, so Escape is pressed while the page holds it.
  platform::headless::FocusView(login);
  platform::headless::PressKey(dialog, platform::ui::kKeyEscape);
  page.join();
  // Escape ends C_ShowLogin with true, just as the close button does.
  EXPECT_EQ(answer, std::optional<bool>(true));
  OnUi([] {
    EXPECT_FALSE(CAccount::Instance().IsLoginDialogUp());
    EXPECT_EQ(platform::ui::ModalDepth(), 0);
  });
}

class SettingsTest : public WebTest {
 protected:
  // Every settings test starts with Setting.html loaded in a dialog view, with js_setFileVal and
  // SetCheck recording into m_page.
  SettingsTest() {
    m_view = MakeView<CSetHtmlView>();
    Load(*m_view, "Setting.html", ViewParent::Dialog);
    RecordPage(m_view->GetWebView(), {"js_setFileVal", "SetCheck"}, m_page);
  }
  UiPtr<CSetHtmlView> m_view;
  PageLog m_page;
};

TEST_F(SettingsTest, SetConfigShowsTheFolderAndTheFlagsAsOneOrZero) {
  // The third value is the notification setting: on unless the configuration says "0".
  const struct {
    const char *autoStart, *taskbar, *notify, *check;
  } cases[] = {{"", "", "", "SetCheck(0|0|1)"},
               {"1", "yes", "1", "SetCheck(1|0|1)"},
               {"true", "1", "0", "SetCheck(0|1|0)"},
               {"0", "0", "no", "SetCheck(0|0|1)"}};
  // Only "1" shows as 1 for autostart and taskbar, so "true" and "yes" show 0. Notification shows
  // 0 only for "0", so "" and "no" show 1.
  for (const auto& c : cases) {
    paths().SetConfigValue("auto_start", c.autoStart);
    paths().SetConfigValue("taskbar", c.taskbar);
    paths().SetConfigValue("notify", c.notify);
    EXPECT_EQ(Call(*m_view, "C_SetConfig", {}), std::optional<bool>(true));
    // C_SetConfig first shows the current download folder, then the three flags.
    EXPECT_EQ(m_page.Take(),
              (std::vector<std::string>{"js_setFileVal(" + paths().DownloadFolder + ")", c.check}));
  }
}

TEST_F(SettingsTest, BrowsingShowsTheChosenFolderWithItsSlashAndWarnsWhenItIsNotWritable) {
  const std::string writable = m_home / "chosen";
  platform::fs::CreateFolder(writable);
  const struct {
    std::string choice;
    std::vector<std::string> calls;
    bool warned;
  } cases[] = {
      {"", {}, false},
      {writable, {"js_setFileVal(" + writable + "/)"}, false},
      {writable + "/", {"js_setFileVal(" + writable + "/)"}, false},
      {m_home / "missing", {"js_setFileVal(" + (m_home / "missing") + "/)"}, true},
  };
  const std::string before = paths().DownloadFolder;
  // An empty choice shows nothing. A folder with or without its slash is shown once with a single
  // slash. A missing folder is shown and also warned about.
  for (const auto& c : cases) {
    platform::headless::ScriptFolderChoice(c.choice);
    EXPECT_EQ(Call(*m_view, "C_browseFile", {}), std::optional<bool>(true));
    EXPECT_EQ(m_page.Take(), c.calls) << c.choice;
    const auto boxes = platform::headless::TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), c.warned ? 1u : 0u) << c.choice;
    if (c.warned) {
      EXPECT_EQ(boxes[0].caption, SettingsCaption());
      EXPECT_EQ(boxes[0].text, ChosenFolderNotWritableText());
    }
  }
  EXPECT_EQ(paths().DownloadFolder, before);  // browsing changes nothing
}

TEST_F(SettingsTest, AFreshConfigurationWithNothingCheckedTouchesNeitherAutostartNorShortcut) {
  const std::string folder = m_home / "issues";
  // The arguments are autostart, taskbar and the folder. With both flags "0" on a fresh
  // configuration, their values stay empty rather than becoming "0".
  EXPECT_EQ(Call(*m_view, "C_Settings", {"0", "0", folder}), std::optional<bool>(true));
  EXPECT_FALSE(std::filesystem::exists(platform::shell::AutostartEntryPath(kApplicationId)));
  EXPECT_EQ(paths().GetConfigValue("auto_start"), "");
  EXPECT_EQ(paths().GetConfigValue("taskbar"), "");
  // The typed folder got its slash, became the download folder and was stored.
  EXPECT_EQ(paths().DownloadFolder, folder + "/");
  EXPECT_EQ(paths().GetConfigValue("down_save"), folder + "/");
  EXPECT_TRUE(platform::headless::TakeShownMessageBoxes().empty());
  // Turning autostart on writes the entry and the value.
  EXPECT_EQ(Call(*m_view, "C_Settings", {"1", "1", folder + "/"}), std::optional<bool>(true));
  EXPECT_TRUE(std::filesystem::exists(platform::shell::AutostartEntryPath(kApplicationId)));
  EXPECT_EQ(paths().GetConfigValue("auto_start"), "1");
  EXPECT_EQ(paths().GetConfigValue("taskbar"), "1");
}

TEST_F(SettingsTest, TheNotificationBoxIsStoredOnlyWhenItChangesAndAnOlderPageLeavesIt) {
  const std::string folder = m_home / "issues/";
  platform::fs::CreateFolder(folder);
  struct Case {
    std::vector<std::string> args;
    const char* before;  // the configuration's value before the call
    // The fourth argument is the notification box. It is written only when it differs from the
    // stored value, where an empty stored value counts as on. A three-argument call leaves the
    // value as it is.
    const char* after;
  } cases[] = {
      {{"0", "0", folder, "1"}, "", ""},      // on as it was: nothing written
      {{"0", "0", folder, "0"}, "", "0"},     // turned off
      {{"0", "0", folder, "1"}, "0", "1"},    // turned on again
      {{"0", "0", folder}, "0", "0"},         // a page without the box: left alone
      {{"0", "0", folder}, "", ""},
  };
  for (const Case& c : cases) {
    paths().SetConfigValue("notify", c.before);
    EXPECT_EQ(Call(*m_view, "C_Settings", c.args), std::optional<bool>(true));
    EXPECT_EQ(paths().GetConfigValue("notify"), c.after) << c.args.size() << " " << c.before;
  }
  EXPECT_TRUE(platform::headless::TakeShownMessageBoxes().empty());
}

TEST_F(SettingsTest, AnUnwritableOrRelativeFolderShowsItsMessageAndKeepsTheOldFolder) {
  const std::string before = paths().DownloadFolder;
  paths().SetConfigValue("down_save", before);
  const std::string locked = m_home / "locked";
  platform::fs::CreateFolder(locked);
  // The folder is left readable and enterable but not writable by its owner.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_exec);
  // When the process can still write into the locked folder, the locked case is skipped because it
  // would prove nothing.
  const bool rootCanWrite = CAppPaths::Instance().IsFolderWritable(locked + "/");
  for (const std::string& folder :
       {std::string("relative/folder"), std::string(""), m_home / "no/such/parent"}) {
    // A relative path, an empty path and a folder under a missing parent each show one message,
    // and each leaves both DownloadFolder and down_save at their old value.
    EXPECT_EQ(Call(*m_view, "C_Settings", {"0", "0", folder}), std::optional<bool>(true));
    const auto boxes = platform::headless::TakeShownMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u) << folder;
    EXPECT_EQ(boxes[0].caption, Sys("提示"));
    EXPECT_EQ(boxes[0].text, TypedFolderNotWritableText());
    EXPECT_EQ(paths().DownloadFolder, before);
    EXPECT_EQ(paths().GetConfigValue("down_save"), before);
  }
  if (!rootCanWrite) {
    EXPECT_EQ(Call(*m_view, "C_Settings", {"0", "0", locked}), std::optional<bool>(true));
    EXPECT_EQ(platform::headless::TakeShownMessageBoxes().size(), 1u);
    EXPECT_EQ(paths().GetConfigValue("down_save"), before);
  }
  // Gives the owner full rights again, so the folder is writable after the test.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

TEST_F(SettingsTest, TheMessagesAreTheProgramsOwn) {
  // The messages are kept in the system code page and compared here in UTF-8.
  EXPECT_EQ(platform::SystemToUtf8(ChosenFolderNotWritableText()),
            "亲爱的用户，你所选择的文件夹因为权限的原因不可写，不能用来存放杂志文件");
  EXPECT_EQ(platform::SystemToUtf8(TypedFolderNotWritableText()),
            "亲爱的用户，你所选择的文件夹不可写或者文件不存在，不能用来存放杂志文件");
  EXPECT_EQ(platform::SystemToUtf8(SettingsCaption()), "提示");
}

}  // namespace
}  // namespace webtest
