// keep_loaded.c - preloaded into dpxquogui by the end-to-end test of the
// sanitizer build: dlclose does nothing, so every library stays mapped until
// the process ends. The OpenGL driver is loaded with the X display and
// unloaded when GLFW closes it; once unmapped, the leak check at exit no
// longer sees the driver's own references to the memory it keeps, and would
// report that memory as lost from an unknown module.
int dlclose(void *handle);

int dlclose(void *handle)
{
    (void)handle;
    return 0;
}
