// The baseline of the first-window benchmark: a trivial GTK window, shown at
// once; ends on SIGTERM.
#include <gtk/gtk.h>

#include <csignal>

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    gtk_widget_show_all(window);
    std::signal(SIGTERM, [](int) { std::_Exit(0); });
    gtk_main();
    return 0;
}
