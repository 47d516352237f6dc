// Whoever shows the local screen buffer (the sysop's terminal, an attached console)
// is a view: the idle wait and the delays ask every view to draw what changed, and a
// beep on the local screen reaches every view. The program's main adds the views.
#pragma once

namespace platform::screen {

class ScreenView {
 public:
  virtual ~ScreenView() = default;
  // Draws what changed since the last refresh; cheap when nothing did.
  virtual void Refresh() = 0;
  virtual void Beep() = 0;
};

// Views are asked in the order they were added. Adding one twice has no effect.
void AddScreenView(ScreenView* view);
void RemoveScreenView(ScreenView* view);

// Asks every view to draw what changed.
void RefreshScreenViews();
// Beeps on every view.
void BeepScreenViews();

}  // namespace platform::screen
