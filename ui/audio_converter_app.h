#pragma once
// The application object: starts Qt, runs the main dialog modally and ends
// when it closes.

class CAudioConverterApp {
 public:
  CAudioConverterApp(int& argc, char** argv);
  // Runs the main dialog; the process's exit status.
  int InitInstance();

 private:
  int& argc_;
  char** argv_;
};
