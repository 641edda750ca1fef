// Calls a method of the program (window.external) with texts; false when the page runs without
// the program or the call fails. Every page reaches the program through this one function.
function Native(name) {
  var args = Array.prototype.slice.call(arguments, 1);
  try {
    var ext = window.external;
    if (!ext || typeof ext[name] !== "function") return false;
    return !!ext[name].apply(ext, args);
  } catch (e) {
    return false;
  }
}
