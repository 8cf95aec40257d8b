#include "rideupdate/rideupdate_Unit1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    PrepareWebEngineEnvironment();
    QApplication app(argc, argv);
    TForm1 form;
    form.show();
    return app.exec();
}
