// The binding helper of the page views: a view's native-method table, filled from a table of
// (name, member) entries. Every method takes the page's arguments as texts (missing ones empty)
// and answers a boolean.
#pragma once

#include "platform/ui.h"
#include "platform/webview.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

using NativeArgs = platform::ui::NativeArgs;

// One entry of a view's native-method table.
template <class View>
struct NativeEntry {
  const char* name;
  bool (View::*method)(const NativeArgs& args);
};

// The native-method table of one view, filled by Bind.
class CNativeTable {
 public:
  // Adds every entry of `entries` bound to `view`; a later entry of the same name replaces an
  // earlier one (a subclass may override a base method).
  template <class View, std::size_t N>
  void Bind(View* view, const NativeEntry<View> (&entries)[N]) {
    for (const NativeEntry<View>& e : entries) {
      auto method = e.method;
      Add(e.name, [view, method](const NativeArgs& args) { return (view->*method)(args); });
    }
  }
  // The methods, in the order bound.
  const std::vector<platform::ui::NativeMethod>& Methods() const { return m_methods; }
  // The names, in the order bound.
  std::vector<std::string> Names() const;

 private:
  void Add(std::string name, std::function<bool(const NativeArgs&)> call);
  std::vector<platform::ui::NativeMethod> m_methods;
};

// The page's argument `i`, or the empty text when the page passed fewer.
const std::string& NativeArg(const NativeArgs& args, std::size_t i);
