// Where the store's servers are. The program tells its pages the three base addresses as
// window.nativeValues.apiServer, .webServer and .accountSite (defined before the page's scripts
// run); a page opened without them (a browser, a test) talks to the stand-in store. Every
// address a page builds starts with StoreBase(...), so this is the one place to change.
function StoreBase(which) {
  var kDefault = "http://127.0.0.1:8180";
  var kNames = { api: "apiServer", web: "webServer", account: "accountSite" };
  var given = window.nativeValues;
  var base = given && kNames[which] ? given[kNames[which]] : "";
  if (typeof base !== "string" || !/^https?:\/\/[^\/?#]+/i.test(base)) base = kDefault;
  return base.replace(/\/+$/, "");
}
