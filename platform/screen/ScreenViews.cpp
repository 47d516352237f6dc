// The list of screen views; used from the program's own thread only.
#include "platform/screen/ScreenViews.h"

#include <algorithm>
#include <vector>

namespace platform::screen {
namespace {

std::vector<ScreenView*>& Views() {
  static std::vector<ScreenView*> views;
  return views;
}

}  // namespace

void AddScreenView(ScreenView* view) {
  std::vector<ScreenView*>& views = Views();
  if (view == nullptr || std::find(views.begin(), views.end(), view) != views.end()) return;
  views.push_back(view);
}

void RemoveScreenView(ScreenView* view) { std::erase(Views(), view); }

void RefreshScreenViews() {
  for (ScreenView* view : Views()) view->Refresh();
}

void BeepScreenViews() {
  for (ScreenView* view : Views()) view->Beep();
}

}  // namespace platform::screen
