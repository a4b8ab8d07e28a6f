// The history chart's handlers of the main window. (Being built; they do
// nothing yet.)
#include "shell/ui/tform1.h"

void TForm1::setUpChart() {}
void TForm1::DrawHistoryCurve() {}
void TForm1::pm3Popup() {}
void TForm1::N10Click(QAction*) {}
void TForm1::N16Click() {}
