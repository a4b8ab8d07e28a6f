// The query engine's handlers of the main window: select-all, start, stop and
// the scheduler tick. (The engine is being built; these do nothing yet.)
#include "shell/ui/tform1.h"

void TForm1::setUpQuery() {}
void TForm1::quanxuanClick() {}
void TForm1::SpeedButton1Click() {}
void TForm1::SpeedButton2Click() {}
void TForm1::TimerTimer() {}
