#pragma once
// The application object: starts Qt, runs the main dialog modally and ends
// when it closes. Files named on the command line (as a file manager's "Open
// with" passes them) are added to the list as if dropped.

class Application {
 public:
  Application(int& argc, char** argv);
  // Runs the main dialog; the process's exit status.
  int Run();

 private:
  int& argc_;
  char** argv_;
};
