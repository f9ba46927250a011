// The program: the QApplication, the application's start-up, the window's
// hooks, the main window and its loop.
#include <QApplication>

int main(int argc, char **argv) {
  QApplication application(argc, argv);
  return 0;
}
