/* A C program as cc65 links it for the Atari: the runtime adds a system-check
   chunk run through INITAD, the main chunk, and RUNAD pointing at its start-up code. */
#include <stdio.h>

int main(void)
{
    printf("Ahoj, Atari!\n");
    return 0;
}
