// The update check. (Being built; it does nothing yet.)
#include "shell/ui/tform1.h"

void TForm1::startUpdateCheck() {}
void TForm1::show_updateTimer() {}
