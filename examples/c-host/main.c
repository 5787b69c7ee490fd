/* A point-of-sale host in C: shows the offer of the day on the customer display
   on the serial port given as its argument, then closes the port. Built
   against the installed kit through pkg-config:

     cc -o display_host main.c $(pkg-config --cflags --libs xel01500)
     ./display_host /dev/ttyUSB0      (or COM1, /dev/pts/3, ...)

   Exit code 0 when the display took the texts and closed cleanly, 1 when it
   did not, 2 for a wrong command line. */
#include <Pkg_Xel01500/Xel01500.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s PORT\n", argv[0]);
    return 2;
  }
  /* Linked directly, the program is the module's package loader: it runs the
     module's initialization first and its finalization last. */
  Initialize();
  int ok = 0;
  if (!StartDisplay(0, argv[1])) {
    fprintf(stderr, "the display library " BEMACD_LIBRARY_FILE_NAME " could not be loaded\n");
  } else {
    /* Texts are Windows-1252 bytes: 0xE7 is "ç", 0xE3 "ã". A port that did not
       open has been reported to the operator already; StopDisplay tells it. */
    DisplayEnviaTexto("Promo\xe7\xe3o do dia", 1, 1, 0, 0);
    DisplayEnviaTexto("P\xe3o de queijo", 2, 0, 1, 0); /* centered on row 2 */
    int32_t result = StopDisplay();
    ok = result == BEMACD_SUCCESS;
    if (!ok) fprintf(stderr, "the display did not close cleanly (code %d)\n", (int)result);
  }
  Finalize();
  return ok ? 0 : 1;
}
