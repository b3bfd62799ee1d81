/* Asks the Wayland compositor for an activation token and prints it, as a launcher does before it
 * starts a program with XDG_ACTIVATION_TOKEN. The token carries no surface or input serial:
 * what a compositor then does with it is its own policy. Exits 1 when there is no compositor or
 * it offers no activation. */

#include "xdg-activation-v1-client-protocol.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wayland-client.h>

static struct xdg_activation_v1 *activation;
static char *token;

static void announce(void *data, struct wl_registry *registry, uint32_t name,
    const char *interface, uint32_t version)
{
    (void)data;
    (void)version;
    if (strcmp(interface, xdg_activation_v1_interface.name) == 0)
        activation = wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
}

static void withdraw(void *data, struct wl_registry *registry, uint32_t name)
{
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registryListener = { announce, withdraw };

static void received(void *data, struct xdg_activation_token_v1 *request, const char *value)
{
    (void)data;
    (void)request;
    token = strdup(value);
}

static const struct xdg_activation_token_v1_listener tokenListener = { received };

int main(void)
{
    struct wl_display *display = wl_display_connect(NULL);
    if (!display) {
        fprintf(stderr, "no Wayland compositor to ask\n");
        return 1;
    }
    struct wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registryListener, NULL);
    wl_display_roundtrip(display);
    if (!activation) {
        fprintf(stderr, "the compositor offers no xdg_activation_v1\n");
        return 1;
    }
    struct xdg_activation_token_v1 *request = xdg_activation_v1_get_activation_token(activation);
    xdg_activation_token_v1_add_listener(request, &tokenListener, NULL);
    xdg_activation_token_v1_commit(request);
    while (!token && wl_display_dispatch(display) != -1) { }
    if (!token) {
        fprintf(stderr, "the compositor gave no token\n");
        return 1;
    }
    puts(token);
    free(token);
    /* Every proxy goes before the display, so a leak checker sees nothing of ours left. */
    xdg_activation_token_v1_destroy(request);
    xdg_activation_v1_destroy(activation);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
