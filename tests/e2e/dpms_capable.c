/* Preloaded into xfce4-power-manager by test_screensaver.py. The test X servers have no DPMS,
   and on such a display xfce4-power-manager 4.18.1 refreshes its DPMS settings, when the last
   inhibition goes, from a settings object it never made: it reads uninitialised values and
   crashes. Told the display is capable, it makes the object; its DPMS requests then do nothing
   (the server lacks the extension), and its inhibitions work as on a real monitor. */
typedef struct _XDisplay Display;

int DPMSCapable(Display *display) {
    (void)display;
    return 1;
}
