#include "ui/audio_converter_app.h"

int main(int argc, char** argv) {
  CAudioConverterApp app(argc, argv);
  return app.InitInstance();
}
