// Adding and removing sites. (Being built; they do nothing yet.)
#include "shell/ui/tform1.h"

void TForm1::setUpSiteEditing() {}
void TForm1::SpeedButton4Click() {}
void TForm1::N18Click() {}
