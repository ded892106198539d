# pdf: targets are added here.
