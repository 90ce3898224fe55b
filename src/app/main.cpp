// Maskora's start: the one application object, and the entry routine that runs it.
#include "app/maskora_app.h"
#include "res/resources.h"

CMaskoraApp theApp;

int main(int argc, char** argv) {
    return AfxWinMain(argc, argv, &MaskoraResources());
}
