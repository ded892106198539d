# support: targets are added here.
