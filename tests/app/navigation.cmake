# navigation
