// The history store's handlers of the main window. (Being built; they do
// nothing yet.)
#include "shell/ui/tform1.h"

void TForm1::setUpHistory() {}
void TForm1::openHistoryDatabase() {}
void TForm1::loadLatestValues(int, const QString&) {}
void TForm1::SpeedButton3Click() {}
void TForm1::baocunTimer() {}
void TForm1::lvClick() {}
void TForm1::lvKeyDown(int, Qt::KeyboardModifiers) {}
void TForm1::N1Click() {}
