// Where the store's servers are. The program tells its pages the three base addresses by
// defining window.muravelStore = { api: "...", web: "...", account: "..." } before the page's
// scripts run; a page opened without it (a browser, a test) talks to the stand-in store.
// Every address a page builds starts with StoreBase(...), so this is the one place to change.
function StoreBase(which) {
  var kDefault = "http://127.0.0.1:8180";
  var given = window.muravelStore;
  var base = given && typeof given[which] === "string" && given[which] ? given[which] : kDefault;
  return base.replace(/\/+$/, "");
}
