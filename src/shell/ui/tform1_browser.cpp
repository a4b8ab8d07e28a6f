// Browser shortcuts of the site table. (Being built; they do nothing yet.)
#include "shell/ui/tform1.h"

void TForm1::pm1Popup() {}
void TForm1::N2Click() {}
void TForm1::N4Click() {}
void TForm1::Google1Click() {}
void TForm1::N5Click() {}
void TForm1::N7Click() {}
void TForm1::lvDblClick() {}
