/*
 * Keeps a view's native methods by name in binding order; a name bound again replaces the earlier
 * call in its original place, and NativeArg reads absent arguments as empty.
 */
#include "web/NativeTable.h"

void CNativeTable::Add(std::string name, std::function<bool(const NativeArgs&)> call) {
  for (platform::ui::NativeMethod& m : m_methods) {
    if (m.name == name) {
      m.call = std::move(call);
      return;
    }
  }
  m_methods.push_back({std::move(name), std::move(call)});
}

std::vector<std::string> CNativeTable::Names() const {
  std::vector<std::string> names;
  for (const platform::ui::NativeMethod& m : m_methods) names.push_back(m.name);
  return names;
}

const std::string& NativeArg(const NativeArgs& args, std::size_t i) {
  // A static empty string keeps the returned reference valid after the call.
  static const std::string kEmpty;
  return i < args.size() ? args[i] : kEmpty;
}
