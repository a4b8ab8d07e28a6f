#pragma once

class QCoreApplication;

// Gives Qt's own texts (the standard buttons of message boxes, the file
// dialog) in Chinese, whatever the user's locale, like the rest of the tool.
// False when Qt's Chinese translations are not installed; Qt's English
// texts then stay.
bool installQtChinese(QCoreApplication& app);
