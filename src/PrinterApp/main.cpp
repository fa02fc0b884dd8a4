// qp40-printer-app: the QP-40 as a driverless IPP Everywhere printer.
#include "App.h"

int main(int argc, char* argv[]) {
    return qp40::app::PrinterAppMain(argc, argv);
}
